# Installs the build into a scratch prefix and checks that every piece of the
# desktop integration lands where the desktop looks for it.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
# PROGRAMS: the executables this build makes, separated by commas.
string(REPLACE "," ";" programs "${PROGRAMS}")
list(FILTER programs EXCLUDE REGEX "^$")
list(TRANSFORM programs PREPEND "bin/")
foreach(path
    ${programs}
    ${FULL_CONVERTER}
    share/applications/brimolet.desktop
    share/mime/packages/brimolet.xml
    share/metainfo/io.github.brimolet.Brimolet.metainfo.xml
    share/icons/hicolor/48x48/apps/brimolet.png
    share/icons/hicolor/scalable/apps/brimolet.svg
    share/man/man1/brimolet.1.gz
    share/man/man1/brimolet-convert.1.gz
    share/bash-completion/completions/brimolet-convert
    share/doc/brimolet/copyright)
  if(NOT EXISTS ${WORK_DIR}/${path})
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
# The installed converter finds the whole one where it is installed: a
# picture and --check, which it hands over, work.
execute_process(COMMAND ${WORK_DIR}/bin/brimolet-convert ${SONG} -o ${WORK_DIR}/song.png
  RESULT_VARIABLE result ERROR_VARIABLE err)
file(READ ${WORK_DIR}/song.png head LIMIT 4 HEX)
if(NOT result EQUAL 0 OR NOT head STREQUAL "89504e47")
  message(FATAL_ERROR "the installed brimolet-convert wrote no PNG (${result}): ${err}")
endif()
execute_process(COMMAND ${WORK_DIR}/bin/brimolet-convert --check ${SONG}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out STREQUAL "${SONG}: ok\n")
  message(FATAL_ERROR "the installed brimolet-convert --check said (${result}): ${out}${err}")
endif()

file(READ ${WORK_DIR}/share/applications/brimolet.desktop entry)
if(NOT entry MATCHES "\nExec=brimolet %f\n")
  message(FATAL_ERROR "the desktop entry does not open a file with brimolet")
endif()
file(READ ${WORK_DIR}/share/mime/packages/brimolet.xml mime)
if(NOT mime MATCHES "sub-class-of type=\"text/plain\"" OR NOT mime MATCHES "pattern=\"\\*\\.sng\"")
  message(FATAL_ERROR "the MIME type is not *.sng as text/plain")
endif()

# The desktop's MIME database built from our type knows *.sng as a kind of text.
find_program(UPDATE_MIME_DATABASE update-mime-database REQUIRED)
execute_process(COMMAND ${UPDATE_MIME_DATABASE} ${WORK_DIR}/share/mime RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "update-mime-database failed: ${result}")
endif()
file(READ ${WORK_DIR}/share/mime/globs2 globs)
file(READ ${WORK_DIR}/share/mime/subclasses subclasses)
if(NOT globs MATCHES "audio/x-sony-ringer:\\*\\.sng")
  message(FATAL_ERROR "*.sng is not in the MIME globs: ${globs}")
endif()
if(NOT subclasses MATCHES "audio/x-sony-ringer text/plain")
  message(FATAL_ERROR "the type is not a subclass of text/plain: ${subclasses}")
endif()
