# Runs pwpreset as the build uses it on small sources: the block tag and payload length of a
# bank and of a bank list, and the source mistakes it must refuse with the line they are on.
# Arguments: PWPRESET, the tool; WORK_DIR, a folder of its own for this test.

function(run expected_rc)
  execute_process(COMMAND ${PWPRESET} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "pwpreset ${ARGN}: exit ${rc}, expected ${expected_rc}; stderr:\n${err}")
  endif()
  set(stderr "${err}" PARENT_SCOPE)
endfunction()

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

run(2 ${WORK_DIR}/bank.xml)
