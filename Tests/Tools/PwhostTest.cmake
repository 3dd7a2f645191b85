# Runs pwhost, the demo's command-line host, as a new user would: the drum loop it writes and
# the demo's render of it are the same to the byte on every run, and every mistake is answered by one clear line on
# stderr and a non-zero exit.
# Arguments: PWHOST, the tool; PLUGIN, the built plug-in; WORK_DIR, a folder of its own.

set(TOOL ${PWHOST})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# The loop comes from a fixed seed and its file holds nothing of the moment it was written:
# two runs give the same file to the byte, another rate other samples. So does the demo's
# render of it, run twice as `make demo` runs it.
run(0 drums ${WORK_DIR}/a.wav)
run(0 drums ${WORK_DIR}/b.wav)
run(0 drums ${WORK_DIR}/c.wav 44100)
file(SHA256 ${WORK_DIR}/a.wav first)
file(SHA256 ${WORK_DIR}/b.wav second)
file(SHA256 ${WORK_DIR}/c.wav other)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two drum loops at one rate differ")
endif()
if(first STREQUAL other)
  message(FATAL_ERROR "drum loops at 48000 and 44100 Hz are the same file")
endif()
# Four seconds of stereo 32-bit floats behind a plain WAV head of some tens of bytes.
file(SIZE ${WORK_DIR}/a.wav size)
math(EXPR sample_bytes "48000 * 4 * 2 * 4")
math(EXPR most_bytes "${sample_bytes} + 100")
if(size LESS sample_bytes OR size GREATER most_bytes)
  message(FATAL_ERROR "a.wav holds ${size} bytes, not four seconds of stereo at 48000 Hz")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../Makefile demo_line REGEX "^DEMO_PRESET := ")
string(REGEX REPLACE "^DEMO_PRESET := " "" demo_preset "${demo_line}")
if(demo_preset STREQUAL "")
  message(FATAL_ERROR "the Makefile names no DEMO_PRESET")
endif()
foreach(demo demo-1 demo-2)
  run(0 render ${PLUGIN} ${WORK_DIR}/a.wav ${WORK_DIR}/${demo}.wav --preset "${demo_preset}")
  # The next run's second, for a file that would hold it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
endforeach()
file(SHA256 ${WORK_DIR}/demo-1.wav first)
file(SHA256 ${WORK_DIR}/demo-2.wav second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two renders of the demo differ")
endif()

# Expects exit 1 and exactly one line on stderr that holds message.
function(expect_one_line what message)
  run(1 ${ARGN})
  string(REGEX MATCHALL "\n" breaks "${stderr}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL 1)
    message(FATAL_ERROR "${what}: ${lines} lines on stderr, expected one:\n${stderr}")
  endif()
  expect_in("${stderr}" "${message}" "${what}")
endfunction()

expect_one_line("no command" "usage: pwhost")
expect_one_line("an unknown command" "usage: pwhost" play ${WORK_DIR}/a.wav)
expect_one_line("a missing input file" "cannot read '${WORK_DIR}/missing.wav'"
                render ${PLUGIN} ${WORK_DIR}/missing.wav ${WORK_DIR}/out.wav)
expect_one_line("an input that is no sound file" "cannot read '${CMAKE_CURRENT_LIST_FILE}'"
                render ${PLUGIN} ${CMAKE_CURRENT_LIST_FILE} ${WORK_DIR}/out.wav)
expect_one_line("a missing plug-in" "cannot load '${WORK_DIR}/missing.so'"
                render ${WORK_DIR}/missing.so ${WORK_DIR}/a.wav ${WORK_DIR}/out.wav)
expect_one_line("an unknown argument" "unknown argument '--fast'"
                render ${PLUGIN} ${WORK_DIR}/a.wav ${WORK_DIR}/out.wav --fast)
expect_one_line("a block length of 0" "the block length must lie from 1 to 65536 frames"
                render ${PLUGIN} ${WORK_DIR}/a.wav ${WORK_DIR}/out.wav --block 0)
expect_one_line("a rate out of range" "the rate must lie from 8000 to 384000 Hz"
                drums ${WORK_DIR}/d.wav 1000)
if(EXISTS ${WORK_DIR}/out.wav OR EXISTS ${WORK_DIR}/d.wav)
  message(FATAL_ERROR "a refused run left an output file")
endif()
