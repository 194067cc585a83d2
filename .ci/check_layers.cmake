# The layer check: every include of the program's sources and of the demo host must name a
# folder at or below the including folder's own place in LAYERS (lowest first). Prints the
# order, then each include that runs upward, and fails when there is one.
#
#   cmake -DROOT=<checkout> -DLAYERS=pc,core,...,app -P .ci/check_layers.cmake
if(NOT DEFINED ROOT OR NOT DEFINED LAYERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -DLAYERS=pc,core,... -P check_layers.cmake")
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")

string(REPLACE ";" " < " order "${LAYERS}")
message(STATUS "layers, lowest first: ${order}")

set(back_edges 0)
foreach(layer IN LISTS LAYERS)
  list(FIND LAYERS ${layer} own_rank)
  if(layer STREQUAL "host")
    set(folder ${ROOT}/host)
  else()
    set(folder ${ROOT}/src/${layer})
  endif()
  if(NOT IS_DIRECTORY ${folder})
    message(SEND_ERROR "layer ${layer}: no folder ${folder}")
    continue()
  endif()
  file(GLOB sources ${folder}/*.h ${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "/")
        continue()  # a header beside the source
      endif()
      string(REGEX REPLACE "/.*" "" target_layer "${target}")
      list(FIND LAYERS ${target_layer} target_rank)
      if(target_rank EQUAL -1)
        continue()  # a generated or outside header
      endif()
      if(target_rank GREATER own_rank)
        file(RELATIVE_PATH shown ${ROOT} ${source})
        message("back edge: ${shown} (${layer}) includes ${target} (${target_layer})")
        math(EXPR back_edges "${back_edges} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(back_edges GREATER 0)
  message(FATAL_ERROR "${back_edges} include(s) run upward")
endif()
message(STATUS "no include runs upward")
