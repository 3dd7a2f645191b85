# Runs pwdoc as the build uses it: the exact bytes of a small document, a round trip through
# --dump, and failures that name the source line or the byte at fault.
# Arguments: PWDOC, the tool; WORK_DIR, a folder of its own; SOURCE_DIR, the sample sources;
# DOCUMENTS_DIR, the project's document sources; SOURCE_ROOT and BUILD_ROOT, where its
# help's example runs.

set(TOOL ${PWDOC})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

# Writes the bytes that the hex arguments spell (two digits each, joined) to file.
function(write_bytes file)
  string(JOIN "" hex ${ARGN})
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  file(WRITE ${file} "")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${file})
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Asked for help, it says what it does, its commands and an example that runs, on stdout.
expect_help(COMMANDS "pwdoc SOURCE.xml OUT" "pwdoc --dump DOC" "pwdoc --help")

# The timer node: strings "", core:timer, cursor-timer, interval, fps, 3 in order of first use;
# the root entry (0, 0); the root node with no attributes and one child; the child's entry
# (1, 2) and its 13-byte node: flag 0, two pairs (3, 0) and (4, 5), no children.
run(0 ${SOURCE_DIR}/pwdoc-timer.xml ${WORK_DIR}/timer.bin)
file(READ ${WORK_DIR}/timer.bin bytes HEX)
set(expected "06000000" "40000000"
    "18000000" "19000000" "24000000" "31000000" "3a000000" "3e000000"
    "00" "636f72653a74696d657200" "637572736f722d74696d657200" "696e74657276616c00" "66707300" "3300"
    "00000000" "00" "0000" "0100"
    "01000200" "00" "0200" "03000000" "04000500" "0000")
string(JOIN "" expected ${expected})
if(NOT bytes STREQUAL expected)
  message(FATAL_ERROR "timer document bytes\n  got      ${bytes}\n  expected ${expected}")
endif()

# Compile, dump, compile the dump: the same bytes, for a template and non-ASCII text too, and
# for the project's own documents.
file(COPY ${DOCUMENTS_DIR}/SharedData.xml ${DOCUMENTS_DIR}/UserInterface.xml DESTINATION ${WORK_DIR})
file(RENAME ${WORK_DIR}/SharedData.xml ${WORK_DIR}/pwdoc-SharedData.xml)
file(RENAME ${WORK_DIR}/UserInterface.xml ${WORK_DIR}/pwdoc-UserInterface.xml)
foreach(sample timer template SharedData UserInterface)
  set(source ${SOURCE_DIR}/pwdoc-${sample}.xml)
  if(NOT EXISTS ${source})
    set(source ${WORK_DIR}/pwdoc-${sample}.xml)
  endif()
  run(0 ${source} ${WORK_DIR}/${sample}.bin)
  run(0 --dump ${WORK_DIR}/${sample}.bin)
  file(WRITE ${WORK_DIR}/${sample}-dump.xml "${stdout}")
  run(0 ${WORK_DIR}/${sample}-dump.xml ${WORK_DIR}/${sample}-again.bin)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${sample}.bin ${WORK_DIR}/${sample}-again.bin
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${sample}: the dump does not compile back to the same document")
  endif()
endforeach()
run(0 --dump ${WORK_DIR}/template.bin)
expect_in("${stdout}" "pw:template=\"ui:button-base\"" "template dump")
expect_in("${stdout}" "Größe €" "UTF-8 text in the dump")

# Errors name where they are.
run(1 ${SOURCE_DIR}/pwdoc-bad-attribute.xml ${WORK_DIR}/bad.bin)
expect_in("${stderr}" "line 3: unknown attribute pw:nmae" "unknown reserved attribute")
run(1 ${SOURCE_DIR}/pwdoc-bad-syntax.xml ${WORK_DIR}/bad.bin)
expect_in("${stderr}" "line " "syntax error")
if(EXISTS ${WORK_DIR}/bad.bin)
  message(FATAL_ERROR "a failed compile left an output file")
endif()

# The XML parser takes an attribute given twice; the compiler must not pick one of them.
foreach(attribute "v" "pw:name")
  file(WRITE ${WORK_DIR}/twice.xml "<document>\n  <core:timer ${attribute}=\"1\" ${attribute}=\"2\"/>\n</document>\n")
  run(1 ${WORK_DIR}/twice.xml ${WORK_DIR}/twice.bin)
  expect_in("${stderr}" "line 2: attribute ${attribute} given twice" "duplicate attribute ${attribute}")
endforeach()

# A cut document is refused, never read past its end.
file(READ ${WORK_DIR}/timer.bin bytes HEX)
string(SUBSTRING "${bytes}" 0 172 cut)  # the child node's flag, then nothing
write_bytes(${WORK_DIR}/cut.bin "${cut}")
run(1 --dump ${WORK_DIR}/cut.bin)
expect_in("${stderr}" "document ends inside a number" "cut document")

# A template node inside a template body must stay inside that body. Strings: "" only. Root
# entry (0, 0); root node: a template of tag 0 whose 14-byte body (24 to 38) holds the entry
# (0, 0), an ordinary node with no attributes and one child (0, 0), and that child's template
# flag as its last byte. The child's tag, length (any) and body entry lie past the body's end,
# up to the document's end; a read bounded by the document alone accepts them and then reads
# one byte past it.
write_bytes(${WORK_DIR}/nested.bin "01000000" "05000000" "00000000" "00" "00000000"
            "01" "0000" "0e000000" "00000000" "00" "0000" "0100" "00000000" "01"
            "0000" "ffffffff" "00000000")
run(1 --dump ${WORK_DIR}/nested.bin)
expect_in("${stderr}" "byte 38: document ends inside a number" "template nested past its body")

# Nesting is bounded as the plug-in's loader bounds it: a node 256 levels below the root may
# have no children. Strings "" and "a"; the root entry (0, 0) and node with one child; then
# per level the entry (1, 0) and an ordinary node with no attributes and one child, the last
# one with none. A document of 256 levels dumps; one of 257 is refused, not recursed into.
foreach(levels 256 257)
  math(EXPR inner "${levels} - 1")
  string(REPEAT "010000000000000100" ${inner} chain)
  write_bytes(${WORK_DIR}/deep-${levels}.bin "02000000" "0b000000" "08000000" "09000000" "00" "6100"
              "00000000" "00" "0000" "0100" "${chain}" "01000000" "00" "0000" "0000")
endforeach()
run(0 --dump ${WORK_DIR}/deep-256.bin)
run(1 --dump ${WORK_DIR}/deep-257.bin)
expect_in("${stderr}" "the nodes nest deeper than 256 levels, which the plug-in refuses" "dump nested too deep")
# The same bound for a source: 25,000 levels would overflow the stack of a recursive reader.
string(REPEAT "<a>" 25000 opening)
string(REPEAT "</a>" 25000 closing)
file(WRITE ${WORK_DIR}/deep.xml "<document>${opening}${closing}</document>\n")
run(1 ${WORK_DIR}/deep.xml ${WORK_DIR}/deep.bin)
expect_in("${stderr}" "the nodes nest deeper than 256 levels, which the plug-in refuses" "source nested too deep")

# A dump that cannot be written is a failure, not an empty success.
if(EXISTS /dev/full)
  execute_process(COMMAND ${PWDOC} --dump ${WORK_DIR}/timer.bin OUTPUT_FILE /dev/full
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "pwdoc --dump to a full device: exit ${rc}, expected 1; stderr:\n${err}")
  endif()
  expect_in("${err}" "unable to write the dump to standard output" "dump to a full device")
endif()

run(2 --dump)
run(2)
