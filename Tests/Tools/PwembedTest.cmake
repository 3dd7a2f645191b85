# Runs pwembed as the build uses it: the table source for a small list, and failures that must
# leave an earlier table as it was.
# Arguments: PWEMBED, the tool; WORK_DIR, a folder of its own for this test; SOURCE_ROOT and
# BUILD_ROOT, where its help's example runs.

set(TOOL ${PWEMBED})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Asked for help, it says what it does, its commands and an example that runs, on stdout.
expect_help(COMMANDS "pwembed LIST OUT FUNCTION" "pwembed --help")
file(WRITE ${WORK_DIR}/a.txt "Hi?")
file(WRITE ${WORK_DIR}/b.txt "")

# Each block is its length (32 bits, little-endian) and its bytes; "?" is escaped so that no
# trigraph forms, and the rows name the blocks in list order.
file(WRITE ${WORK_DIR}/good.list "one\t${WORK_DIR}/a.txt\n\ntwo\t${WORK_DIR}/b.txt\n")
run(0 ${WORK_DIR}/good.list ${WORK_DIR}/table.cpp registerSomeFiles)
file(READ ${WORK_DIR}/table.cpp table)
foreach(part "const char kFile0[] =\n    \"\\003\\000\\000\\000\"\n    \"Hi\\077\";"
             "const char kFile1[] =\n    \"\\000\\000\\000\\000\";"
             "kFile0), \"one\"},\n    {reinterpret_cast<const uint8_t*>(kFile1), \"two\"},\n    {nullptr, nullptr},"
             "void registerSomeFiles()\n{\n    CEmbeddedFiles::registerRows(kRows);\n}")
  expect_in("${table}" "${part}" "generated table")
endforeach()

# A listed file that is missing, or a list line without a tab: the run fails, names the
# problem, and the table from the run before stays as it was.
file(WRITE ${WORK_DIR}/missing.list "one\t${WORK_DIR}/a.txt\ngone\t${WORK_DIR}/missing.txt\n")
file(WRITE ${WORK_DIR}/untabbed.list "one\t${WORK_DIR}/a.txt\ntwo ${WORK_DIR}/b.txt\n")
foreach(case "missing|Unable to open file '${WORK_DIR}/missing.txt' for reading"
             "untabbed|Line 2 of '${WORK_DIR}/untabbed.list' is not a name, a tab and a path.")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 message)
  run(1 ${WORK_DIR}/${name}.list ${WORK_DIR}/table.cpp registerSomeFiles)
  expect_in("${stderr}" "${message}" "${name}")
  file(READ ${WORK_DIR}/table.cpp after)
  if(NOT after STREQUAL table)
    message(FATAL_ERROR "${name}: a failed run changed the earlier table")
  endif()
endforeach()

run(2 ${WORK_DIR}/good.list ${WORK_DIR}/x.cpp not-an-identifier)
run(2 ${WORK_DIR}/good.list ${WORK_DIR}/x.cpp)
