# Each layer includes only from itself and the layers below it, so the folders
# are the layers: run as a test (cmake -DSOURCE_DIR=<tree> -P check_layers.cmake).
# The dialogue's program entry is where the terminal and the tone are joined.
cmake_minimum_required(VERSION 3.20)

# posix/ holds the few POSIX helpers every layer shares (the write-all loop, the steady clock).
set(below_posix)
set(below_screen posix)
set(below_canvas posix)
set(below_terminal posix screen)
set(below_tone posix screen)
# fileio/ knows no procedure format and no screen; only its name lookup takes the one ASCII case
# fold from screen/text.h.
set(below_fileio posix)
set(below_fileio/path_lookup.cpp posix screen)
set(below_convert posix screen canvas fileio)
# Making procedures and reading them back know nothing of each other; decoding reads no file.
set(below_decode posix screen canvas)
set(below_dialogue posix screen fileio convert)
set(below_batch posix screen canvas fileio convert decode)
set(below_dialogue/main.cpp posix screen fileio convert terminal tone)

set(faults)
foreach(layer posix screen canvas fileio terminal tone convert decode dialogue batch)
  file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*)
  foreach(file ${files})
    if(DEFINED below_${file})
      set(allowed ${layer} ${below_${file}})
    else()
      set(allowed ${layer} ${below_${layer}})
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(include ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" folder "${include}")
      if(NOT folder IN_LIST allowed)
        string(STRIP "${include}" include)
        list(JOIN allowed ", " names)
        list(APPEND faults "${file}: ${include} (${layer} takes from ${names} only)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "Every layer includes only from the layers below it")
