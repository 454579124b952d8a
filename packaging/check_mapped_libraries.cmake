# The shared libraries brimolet-convert maps while it reads every format
# (compressed MusicXML aside, which it hands over) and writes every output
# of text (and --events) are exactly EXPECTED: the C
# library and its mathematics, no Qt, no synthesizer, no encoder. What the
# dynamic loader maps is read from its own account (LD_DEBUG=files), which
# also sees libraries opened later and those of a program the converter
# becomes; a picture conversion, which maps Qt, shows that it does.
#   -DPROGRAM=brimolet-convert -DSONG=a song -DWORK_DIR=scratch -DEXPECTED=libc.so.6,libm.so.6
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs PROGRAM with arguments; `out` gets the libraries it mapped.
function(mapped_libraries out)
  file(GLOB old ${WORK_DIR}/loader.*)
  if(old)
    file(REMOVE ${old})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files LD_DEBUG_OUTPUT=${WORK_DIR}/loader
      ${PROGRAM} ${ARGN}
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${result}): ${err}")
  endif()
  file(GLOB accounts ${WORK_DIR}/loader.*)
  set(names)
  foreach(account IN LISTS accounts)
    file(STRINGS ${account} lines REGEX "file=[^ ]+ \\[[0-9]+\\];  (needed|dynamically loaded) by")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".*file=([^ ]+) .*" "\\1" path "${line}")
      get_filename_component(name "${path}" NAME)
      list(APPEND names ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The inputs: the song and what it becomes in every format read.
configure_file(${SONG} ${WORK_DIR}/song.sng COPYONLY)
file(WRITE ${WORK_DIR}/in.abc "X:1\nT:Tune\nM:4/4\nL:1/8\nK:G\nGABc d2 e2|\n")
set(inputs song.sng in.abc)
foreach(extension mid rtttl imy musicxml)
  mapped_libraries(libraries song.sng -o in.${extension})
  list(APPEND inputs in.${extension})
  list(APPEND seen ${libraries})
endforeach()
foreach(input IN LISTS inputs)
  mapped_libraries(libraries --events ${input})
  list(APPEND seen ${libraries})
  foreach(extension sng mid rtttl imy jsonl musicxml)
    mapped_libraries(libraries ${input} -o out.${extension})
    if(NOT libraries STREQUAL "${EXPECTED}")
      message(FATAL_ERROR "${input} -o out.${extension} maps ${libraries}, not ${EXPECTED}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES seen)
list(SORT seen)
if(NOT seen STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "text conversions map ${seen}, not ${EXPECTED}")
endif()

mapped_libraries(picture song.sng -o out.png)
list(FILTER picture INCLUDE REGEX "^libQt6Gui")
if(NOT picture)
  message(FATAL_ERROR "a picture conversion maps no libQt6Gui: the loader's account is not read right")
endif()
message(STATUS "a text conversion maps ${EXPECTED}")
