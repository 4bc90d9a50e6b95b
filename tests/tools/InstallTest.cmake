# Installs the build into PREFIX and runs every installed program's help from there (EXTRA_PROGRAMS:
# those of the build's optional parts).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program quorserver quordump quorbuild quorindex ${EXTRA_PROGRAMS})
  set(path "${PREFIX}/bin/${program}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${program} was not installed")
  endif()
  execute_process(COMMAND "${path}" --help RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT (out MATCHES "usage" OR err MATCHES "usage"))
    message(FATAL_ERROR "${program} --help from the install prefix: ${result}\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
