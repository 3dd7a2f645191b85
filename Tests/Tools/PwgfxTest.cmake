# Runs pwgfx as the build uses it: every kind built twice into two folders gives the same
# bytes; a source error names its file and line and leaves an earlier output as it was.
# Arguments: PWGFX, the tool; GFX_DIR, the sources; WORK_DIR, a folder of its own; SOURCE_ROOT
# and BUILD_ROOT, where its help's example runs.

set(TOOL ${PWGFX})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/one ${WORK_DIR}/two)

# Asked for help, it says what it does, its commands and an example that runs, on stdout.
expect_help(COMMANDS "pwgfx brushes SOURCE OUT" "pwgfx palette SOURCE OUT" "pwgfx imageset SOURCE OUT"
            "pwgfx font SOURCE NAME OUT" "pwgfx --help")

foreach(build one two)
  run(0 brushes ${GFX_DIR}/Brushes/brushes.txt ${WORK_DIR}/${build}/brushes.bs)
  run(0 palette ${GFX_DIR}/Palettes/Military.txt ${WORK_DIR}/${build}/Military.pal)
  run(0 imageset ${GFX_DIR}/Imagesets/knob.txt ${WORK_DIR}/${build}/knob.is)
  run(0 imageset ${GFX_DIR}/Imagesets/button.txt ${WORK_DIR}/${build}/button.is)
  run(0 font ${GFX_DIR}/Fonts/fonts.txt base.fnt ${WORK_DIR}/${build}/base.fnt)
endforeach()
foreach(file brushes.bs Military.pal knob.is button.is base.fnt)
  file(SHA256 ${WORK_DIR}/one/${file} first)
  file(SHA256 ${WORK_DIR}/two/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${file}: two builds differ")
  endif()
endforeach()

# Source errors: each names the file and line, and the output of the run before stays.
file(WRITE ${WORK_DIR}/bad-shape.txt "image 1\nlayer 0 2 10 10\n\nrect 0 0 10 10 2 300\n")
file(WRITE ${WORK_DIR}/bad-layer.txt "# no image yet\nlayer 0 2 10 10\n")
file(WRITE ${WORK_DIR}/bad-bpp.txt "image 1\nlayer 0 3 10 10\n")
file(WRITE ${WORK_DIR}/bad-number.txt "image 65536\n")
file(WRITE ${WORK_DIR}/bad-macro.txt "macro m A\nrect $A\nend\ncall m\n")
file(WRITE ${WORK_DIR}/bad-contrast.txt
     "color Default 1.0 0:#000000\ncolor Panel 1.0 128:#808080\ncolor PanelText 1.0 255:#909090\n"
     "contrast PanelText Panel 128 4.5\n")
file(WRITE ${WORK_DIR}/no-default.txt "color Panel 1.0 128:#808080\n")
file(WRITE ${WORK_DIR}/bad-brush.txt "brush 1.0\n")
foreach(case "imageset|bad-shape|bad-shape.txt:4: shade must be a whole number from 0 to 255: 300"
             "imageset|bad-layer|bad-layer.txt:2: a layer must follow an image"
             "imageset|bad-bpp|bad-bpp.txt:2: bytes per pixel must be 1, 2 or 4"
             "imageset|bad-number|bad-number.txt:1: image number must be a whole number from 0 to 65535"
             "imageset|bad-macro|bad-macro.txt:4: macro m takes 1 arguments"
             "palette|bad-contrast|bad-contrast.txt:4: contrast of PanelText on Panel is"
             "palette|no-default|no-default.txt:0: the palette defines no colour \"Default\""
             "brushes|bad-brush|bad-brush.txt:1: subpixel-bits must come before the first brush")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 kind)
  list(GET case 1 name)
  list(GET case 2 message)
  file(WRITE ${WORK_DIR}/out.bin "earlier")
  run(1 ${kind} ${WORK_DIR}/${name}.txt ${WORK_DIR}/out.bin)
  expect_in("${stderr}" "${message}" "${name}")
  file(READ ${WORK_DIR}/out.bin after)
  if(NOT after STREQUAL "earlier")
    message(FATAL_ERROR "${name}: a failed run changed the earlier output")
  endif()
endforeach()

run(1 font ${GFX_DIR}/Fonts/fonts.txt nosuch.fnt ${WORK_DIR}/x.fnt)
expect_in("${stderr}" "no font nosuch.fnt in the source" "unknown font")
run(2 imageset ${WORK_DIR}/bad-shape.txt)
run(2 sprites ${WORK_DIR}/bad-shape.txt ${WORK_DIR}/x)
