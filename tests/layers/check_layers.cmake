# Compiles, against each layer's include root, one header of every layer: a header of the same
# layer or of a tier below must build, and a header of a higher tier or of a layer beside it
# must not be found. A header's layer is the first folder of its path.
#   cmake -DCOMPILER=c++ -DLAYERS_DIR=build/layers -DTIERS="base;...;api+tool;cli"
#         -DHEADERS="base/x.h;..." -DWORK_DIR=dir -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "+" ";" layers "${TIERS}")

# The tier of a layer: its index in TIERS, where layers side by side are joined by "+".
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layer_tiers.cmake)
function(tier_of layer out)
  zipex_tier_of("${TIERS}" ${layer} tier)
  set(${out} ${tier} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(layer IN LISTS layers)
  tier_of(${layer} from)
  foreach(header IN LISTS HEADERS)
    string(REGEX REPLACE "/.*" "" owner "${header}")
    tier_of(${owner} to)
    string(MAKE_C_IDENTIFIER "${layer}_includes_${header}" name)
    set(probe ${WORK_DIR}/${name}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(
      COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${LAYERS_DIR}/${layer} ${probe}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(owner STREQUAL layer OR to LESS from)
      if(NOT status EQUAL 0)
        list(APPEND failures "${layer} cannot include ${header}:\n${errors}")
      endif()
    elseif(status EQUAL 0)
      list(APPEND failures "${layer} can include ${header}, a header of a layer above or beside it")
    elseif(NOT errors MATCHES "No such file|file not found")
      list(APPEND failures "${layer} including ${header} failed for another reason:\n${errors}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every layer sees its own headers and those of the tiers below, and none above or beside it")
