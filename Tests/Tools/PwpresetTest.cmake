# Runs pwpreset as the build uses it on small sources: the block tag and payload length of a
# bank and of a bank list, and the source mistakes it must refuse with the line they are on.
# Arguments: PWPRESET, the tool; PWBLOCK, to read a block's payload back; WORK_DIR, a folder
# of its own for this test; SOURCE_ROOT and BUILD_ROOT, where its help's example runs.

set(TOOL ${PWPRESET})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

function(expect_head file hex)
  file(READ ${file} head LIMIT 8 HEX)
  if(NOT head STREQUAL "${hex}")
    message(FATAL_ERROR "${file}: block header ${head}, expected ${hex}")
  endif()
endfunction()

function(expect_refused name source message)
  file(WRITE ${WORK_DIR}/${name}.xml "${source}")
  run(1 ${WORK_DIR}/${name}.xml ${WORK_DIR}/${name}.out)
  string(FIND "${stderr}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: expected \"${message}\", stderr:\n${stderr}")
  endif()
  if(EXISTS ${WORK_DIR}/${name}.out)
    message(FATAL_ERROR "${name}: a refused source left its output")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Asked for help, it says what it does, its arguments and an example that runs, on stdout,
# and succeeds.
expect_help(COMMANDS "pwpreset SOURCE OUT" "pwpreset --help")
string(FIND "${stdout}" "pwpreset compiles a preset source" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "pwpreset --help: its help begins otherwise:\n${stdout}")
endif()

# Bank "B" (5 bytes and a count of 4), preset "582k:x" (10 and 4), entry "g" (5 and a length
# of 4) holding "p.g" (7) and a real form of one group of two values (16 + 4 + 16): 75 bytes.
file(WRITE ${WORK_DIR}/bank.xml
     "<bank name=\"B\" param-prefix=\"p.\">\n  <preset name=\"582k:x\">\n    <real name=\"g\">0 -6dB</real>\n  </preset>\n</bank>\n")
run(0 ${WORK_DIR}/bank.xml ${WORK_DIR}/bank.cbf)
expect_head(${WORK_DIR}/bank.cbf "61626e6b4b000000")

# The same bank in a list: four more bytes for the bank count, and the tag "alst".
file(WRITE ${WORK_DIR}/list.xml
     "<bank-list><bank name=\"B\" param-prefix=\"p.\"><preset name=\"582k:x\"><real name=\"g\">0 1</real></preset></bank></bank-list>")
run(0 ${WORK_DIR}/list.xml ${WORK_DIR}/list.bin)
expect_head(${WORK_DIR}/list.bin "616c73744f000000")

expect_refused(number "<bank param-prefix=\"p.\">\n<preset name=\"a\">\n<real name=\"g\">1 x2</real>\n</preset>\n</bank>"
               "line 3: not a number: \"x2\"")
expect_refused(twice "<bank param-prefix=\"p.\"><preset name=\"a\">\n<real name=\"g\">1</real>\n<text name=\"g\"><s>t</s></text></preset></bank>"
               "line 3: entry \"g\" given twice")
expect_refused(element "<bank param-prefix=\"p.\"><preset name=\"a\"><int name=\"g\">1</int></preset></bank>"
               "line 1: unknown element <int> in <preset>")
expect_refused(root "<presets/>" "the root element must be <bank> or <bank-list>")
expect_refused(syntax "<bank>\n<preset name=\"a\">\n</bank>" "line 3:")
expect_refused(groups "<bank param-prefix=\"p.\"><preset name=\"a\"><real name=\"g\" groups=\"0\">1</real></preset></bank>"
               "groups= must be 1 to 64")

# Mistakes that once passed quietly: a misspelt <group> (an empty value list), a count with
# something after its digits (read as its digits), and anything on the root of a list.
set(head "<bank param-prefix=\"p.\"><preset name=\"a\">")
set(tail "</preset></bank>")
expect_refused(group_misspelt "${head}\n<real name=\"g\">\n<grup>6dB</grup></real>${tail}"
               "line 3: unknown element <grup> in <real>")
expect_refused(groups_suffix "${head}\n<real name=\"g\" groups=\"3x\">1</real>${tail}"
               "line 2: groups= must be 1 to 64")
expect_refused(groups_fraction "${head}<real name=\"g\" groups=\"2.5\">1</real>${tail}"
               "line 1: groups= must be 1 to 64")
expect_refused(list_attribute "\n<bank-list name=\"x\"><bank param-prefix=\"p.\"/></bank-list>"
               "line 2: unknown attribute name on <bank-list>")
expect_refused(list_text "<bank-list>\n  stray<bank param-prefix=\"p.\"/></bank-list>"
               "line 1: text inside <bank-list>")
expect_refused(list_element "<bank-list>\n<bnak/></bank-list>" "line 2: unknown element <bnak> in <bank-list>")

# A decibel value is made as the gain converter makes it from its text, exp(dB / kDecibelFactor):
# for 18 dB that is 7.943282347242814 (bytes 4035c1ceebc51f40). 10^(18 / 20) is one unit in the
# last place above it, so above the limit of a parameter whose range ends at "18" dB.
file(WRITE ${WORK_DIR}/gain.xml "${head}<real name=\"g\">18dB</real>${tail}")
run(0 ${WORK_DIR}/gain.xml ${WORK_DIR}/gain.cbf)
execute_process(COMMAND ${PWBLOCK} unpack --tag abnk ${WORK_DIR}/gain.cbf ${WORK_DIR}/gain.bin
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the gain bank does not unpack")
endif()
file(READ ${WORK_DIR}/gain.bin payload HEX)
string(FIND "${payload}" "4035c1ceebc51f40" at)
if(at EQUAL -1)
  message(FATAL_ERROR "18dB is not stored as exp(18 / kDecibelFactor); payload:\n${payload}")
endif()

run(2 ${WORK_DIR}/bank.xml)
