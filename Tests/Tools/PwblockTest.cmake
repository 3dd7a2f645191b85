# Runs pwblock as the build uses it: pack, unpack with and without the tag, and the failures
# a caller must be able to tell apart by exit status and stderr.
# Arguments: PWBLOCK, the tool; WORK_DIR, a folder of its own for this test; SOURCE_ROOT and
# BUILD_ROOT, where its help's example runs.

set(TOOL ${PWBLOCK})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

function(expect_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Asked for help, it says what it does, its commands and an example that runs, on stdout.
expect_help(COMMANDS "pwblock pack TAG IN OUT" "pwblock unpack [--tag TAG] IN OUT" "pwblock --help")
set(input ${WORK_DIR}/input.bin)
string(REPEAT "Transient gain;Sustain gain;Transient length\n" 200 text)
file(WRITE ${input} "${text}")

# Pack: the block starts with its tag "aprs" and the input's length, 45 * 200 = 9000 = 0x2328.
run(0 pack aprs ${input} ${WORK_DIR}/preset.cpf)
file(READ ${WORK_DIR}/preset.cpf head LIMIT 8 HEX)
if(NOT head STREQUAL "6170727328230000")
  message(FATAL_ERROR "block header ${head}")
endif()

run(0 unpack --tag aprs ${WORK_DIR}/preset.cpf ${WORK_DIR}/tagged.bin)
expect_same(${input} ${WORK_DIR}/tagged.bin)
run(0 unpack ${WORK_DIR}/preset.cpf ${WORK_DIR}/any.bin)
expect_same(${input} ${WORK_DIR}/any.bin)

# An empty file packs and unpacks to an empty file.
file(WRITE ${WORK_DIR}/empty.bin "")
run(0 pack dstr ${WORK_DIR}/empty.bin ${WORK_DIR}/empty.blk)
run(0 unpack --tag dstr ${WORK_DIR}/empty.blk ${WORK_DIR}/empty.out)
expect_same(${WORK_DIR}/empty.bin ${WORK_DIR}/empty.out)

# A wrong tag fails with the block reader's message, and no output appears.
run(1 unpack --tag abnk ${WORK_DIR}/preset.cpf ${WORK_DIR}/wrong.bin)
string(FIND "${stderr}"
       "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713)." at)
if(at EQUAL -1)
  message(FATAL_ERROR "wrong tag, stderr:\n${stderr}")
endif()
if(EXISTS ${WORK_DIR}/wrong.bin)
  message(FATAL_ERROR "a failed unpack left its output")
endif()

# A missing input names the file; a bad command line is a usage error.
run(1 unpack ${WORK_DIR}/missing.cpf ${WORK_DIR}/missing.bin)
string(FIND "${stderr}" "Unable to open file '${WORK_DIR}/missing.cpf' for reading (error 2, flags 0)." at)
if(at EQUAL -1)
  message(FATAL_ERROR "missing input, stderr:\n${stderr}")
endif()
# A pack refused for its size leaves the block from the run before as it was. The input is one
# byte over the 1 MiB a preset block's reader takes, a sparse file where the system can make one.
find_program(TRUNCATE truncate)
if(TRUNCATE)
  configure_file(${WORK_DIR}/preset.cpf ${WORK_DIR}/kept.cpf COPYONLY)
  execute_process(COMMAND ${TRUNCATE} -s 1048577 ${WORK_DIR}/huge.bin)
  run(1 pack aprs ${WORK_DIR}/huge.bin ${WORK_DIR}/preset.cpf)
  file(REMOVE ${WORK_DIR}/huge.bin)
  string(FIND "${stderr}" "Data length 1048577 too long for compressed data (limit 1048576)." at)
  if(at EQUAL -1)
    message(FATAL_ERROR "oversized input, stderr:\n${stderr}")
  endif()
  expect_same(${WORK_DIR}/kept.cpf ${WORK_DIR}/preset.cpf)
endif()

run(2 pack toolong ${input} ${WORK_DIR}/x)
run(2 unpack --tag aprs ${input})
