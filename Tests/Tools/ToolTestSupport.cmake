# What the tool test scripts share. A script sets TOOL to the tool it runs before it includes
# this file.

# Runs TOOL with the arguments after expected_rc and fails unless it exits with expected_rc;
# leaves stdout and stderr in the caller's scope.
function(run expected_rc)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    get_filename_component(name ${TOOL} NAME)
    message(FATAL_ERROR "${name} ${ARGN}: exit ${rc}, expected ${expected_rc}; stderr:\n${err}")
  endif()
  set(stdout "${out}" PARENT_SCOPE)
  set(stderr "${err}" PARENT_SCOPE)
endfunction()

function(expect_in haystack needle what)
  string(FIND "${haystack}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: expected '${needle}' in:\n${haystack}")
  endif()
endfunction()
