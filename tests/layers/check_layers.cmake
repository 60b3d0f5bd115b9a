# Compiles, against each layer's include root, one header of every layer: a header of the same
# layer or one below must build, and a header of any layer above, or of the layer that stands
# beside it (BESIDE holds LAYER:OTHER pairs), must not be found.
#   cmake -DCOMPILER=c++ -DLAYERS_DIR=build/layers -DLAYERS="base;..." -DHEADERS="base/x.h;..."
#         -DBESIDE="tool:api;..." -DWORK_DIR=dir -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
list(LENGTH LAYERS count)
math(EXPR last "${count} - 1")
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(from RANGE ${last})
  list(GET LAYERS ${from} layer)
  foreach(to RANGE ${last})
    list(GET HEADERS ${to} header)
    list(GET LAYERS ${to} other)
    set(visible TRUE)
    if(to GREATER from OR "${layer}:${other}" IN_LIST BESIDE)
      set(visible FALSE)
    endif()
    set(probe ${WORK_DIR}/${layer}_includes_${to}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(
      COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${LAYERS_DIR}/${layer} ${probe}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(visible AND NOT status EQUAL 0)
      list(APPEND failures "${layer} cannot include ${header}:\n${errors}")
    elseif(NOT visible AND status EQUAL 0)
      list(APPEND failures "${layer} can include ${header}, a header of a higher layer")
    elseif(NOT visible AND NOT errors MATCHES "No such file|file not found")
      list(APPEND failures "${layer} including ${header} failed for another reason:\n${errors}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every layer sees its own headers and those below, and none above or beside")
