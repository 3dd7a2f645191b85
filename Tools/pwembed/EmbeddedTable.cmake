# pw_embedded_table(TARGET FUNCTION LIST)
#
# Builds the static library TARGET from the embedded-file table that pwembed generates from
# LIST, with `void brv::FUNCTION()` registering it with CEmbeddedFiles. The table is made
# again whenever LIST, pwembed or one of the listed files changes.
#
# LIST has one row per line: the exact embedded name (no blanks in it), blanks, then the
# file's path, relative to LIST's folder or absolute. @VAR@ stands for the CMake variable VAR,
# so files that other build steps make can be named as @CMAKE_BINARY_DIR@/... Empty lines and
# lines that begin with # are skipped.
function(pw_embedded_table target function list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  get_filename_component(base ${list} DIRECTORY)
  file(STRINGS ${list} lines)
  set(rows "")
  set(files "")
  foreach(line IN LISTS lines)
    string(CONFIGURE "${line}" line @ONLY)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([^ \t]+)[ \t]+(.+)$")
      message(FATAL_ERROR "${list}: not a name and a path: ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    get_filename_component(path "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR ${base})
    string(APPEND rows "${name}\t${path}\n")
    list(APPEND files ${path})
  endforeach()

  # pwembed reads the rows with resolved paths; the copy changes only when the rows do.
  set(dir ${CMAKE_BINARY_DIR}/Generated)
  file(WRITE ${dir}/${target}.list.new "${rows}")
  configure_file(${dir}/${target}.list.new ${dir}/${target}.list COPYONLY)
  add_custom_command(
    OUTPUT ${dir}/${target}.cpp
    COMMAND pwembed ${dir}/${target}.list ${dir}/${target}.cpp ${function}
    DEPENDS pwembed ${dir}/${target}.list ${files}
    COMMENT "Generating the embedded-file table ${target}"
    VERBATIM)
  add_library(${target} STATIC ${dir}/${target}.cpp)
  target_link_libraries(${target} PUBLIC pw_core)
endfunction()
