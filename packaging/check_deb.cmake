# Builds the Debian package of this build with CPack, as scripts/package
# does, and reads it back with dpkg-deb: its name, its fields and every file
# it must hold, all under /usr.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB debs ${WORK_DIR}/*.deb)
if(NOT debs STREQUAL "${WORK_DIR}/brimolet_${VERSION}_${arch}.deb")
  message(FATAL_ERROR "expected ${WORK_DIR}/brimolet_${VERSION}_${arch}.deb, made: ${debs}")
endif()

function(field name out)
  execute_process(COMMAND ${DPKG_DEB} --field ${debs} ${name} OUTPUT_VARIABLE value RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --field ${name} failed")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Architecture architecture)
field(Depends depends)
if(NOT package STREQUAL "brimolet" OR NOT version STREQUAL "${VERSION}" OR NOT architecture STREQUAL "${arch}")
  message(FATAL_ERROR "fields: Package ${package}, Version ${version}, Architecture ${architecture}")
endif()
# The libraries' packages, found by dpkg-shlibdeps, and what is loaded at run time.
foreach(dependency libc6 libqt6widgets6 libqt6gui6 libqt6printsupport6 libfluidsynth3 libsdl2-2.0-0 libsndfile1
    libzip4 librtmidi6 "qt6-qpa-plugins" "fluid-soundfont-gm | timgm6mb-soundfont" "fonts-dejavu-core")
  string(FIND "${depends}" "${dependency}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Depends lacks ${dependency}: ${depends}")
  endif()
endforeach()
if(NOT depends MATCHES "libjack")
  message(FATAL_ERROR "Depends lacks JACK: ${depends}")
endif()

execute_process(COMMAND ${DPKG_DEB} --contents ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(paths)
foreach(line IN LISTS lines)
  if(line MATCHES " (\\./[^ ]*)$")
    list(APPEND paths ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_1 MATCHES "^\\./(usr/.*)?$")
      message(FATAL_ERROR "outside /usr: ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
foreach(path
    usr/bin/brimolet
    usr/bin/brimolet-convert
    usr/libexec/brimolet/brimolet-convert-full
    usr/share/man/man1/brimolet.1.gz
    usr/share/man/man1/brimolet-convert.1.gz
    usr/share/applications/brimolet.desktop
    usr/share/mime/packages/brimolet.xml
    usr/share/metainfo/io.github.brimolet.Brimolet.metainfo.xml
    usr/share/icons/hicolor/48x48/apps/brimolet.png
    usr/share/icons/hicolor/scalable/apps/brimolet.svg
    usr/share/bash-completion/completions/brimolet-convert
    usr/share/doc/brimolet/copyright)
  list(FIND paths "./${path}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the package lacks /${path}; it holds:\n${listing}")
  endif()
endforeach()
# The programs go in stripped: a build with debugging data is several times larger.
string(REGEX MATCH "[^\n]* \\./usr/bin/brimolet\n" line "${listing}\n")
string(REGEX MATCH "[0-9]+ [0-9-]+ [0-9:]+ \\./usr/bin/brimolet" sized "${line}")
string(REGEX MATCH "^[0-9]+" size "${sized}")
if(size GREATER 20000000)
  message(FATAL_ERROR "/usr/bin/brimolet is ${size} bytes: not stripped")
endif()
message(STATUS "${debs}: Depends: ${depends}")
