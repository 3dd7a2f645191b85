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

# Asks TOOL for help as a user does (--help, -h and help): the help comes on stdout, nothing
# on stderr, with exit status 0; it begins with the tool's name and what it does, names each
# command given after COMMANDS on a line of its own, and ends with an example. Then each
# line of the example runs, in order, from a folder of its own under WORK_DIR that stands for
# the repository after a build (its "Documents", "Gfx", "Tools" and "build" lead to
# SOURCE_ROOT's and to BUILD_ROOT), and must succeed. Leaves the help in stdout.
function(expect_help)
  cmake_parse_arguments(HELP "" "" "COMMANDS" ${ARGN})
  get_filename_component(name ${TOOL} NAME)
  foreach(ask --help -h help)
    run(0 ${ask})
    if(NOT stderr STREQUAL "")
      message(FATAL_ERROR "${name} ${ask}: stderr:\n${stderr}")
    endif()
    string(FIND "${stdout}" "${name} " at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${name} ${ask}: its help begins otherwise:\n${stdout}")
    endif()
    foreach(command IN LISTS HELP_COMMANDS)
      expect_in("${stdout}" "\n  ${command}\n" "${name} ${ask}")
    endforeach()
    expect_in("${stdout}" "\nExample:\n  ${name} " "${name} ${ask}")
  endforeach()

  set(folder ${WORK_DIR}/example)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  foreach(part Documents Gfx Tools)
    file(CREATE_LINK ${SOURCE_ROOT}/${part} ${folder}/${part} SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${BUILD_ROOT} ${folder}/build SYMBOLIC)
  string(FIND "${stdout}" "\nExample:\n" at)
  math(EXPR at "${at} + 10")
  string(SUBSTRING "${stdout}" ${at} -1 example)
  string(REPLACE "\n" ";" lines "${example}")
  set(ran 0)
  foreach(line IN LISTS lines)
    string(FIND "${line}" "  ${name} " start)
    if(NOT start EQUAL 0)
      continue()
    endif()
    string(SUBSTRING "${line}" 2 -1 command)
    separate_arguments(args UNIX_COMMAND "${command}")
    list(REMOVE_AT args 0)
    execute_process(COMMAND ${TOOL} ${args} WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc
                    OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the example '${command}' of ${name}'s help: exit ${rc}; stderr:\n${err}")
    endif()
    math(EXPR ran "${ran} + 1")
  endforeach()
  if(ran EQUAL 0)
    message(FATAL_ERROR "${name}'s help shows no example line to run:\n${stdout}")
  endif()
  message(STATUS "${name}: ${ran} example lines ran")
  set(stdout "${stdout}" PARENT_SCOPE)
endfunction()
