# Runs pwgfxview as a user does: its help, a font and an image set drawn from the built sets,
# and a wrong command line.
# Arguments: PWGFXVIEW, the tool; WORK_DIR, a folder of its own; SOURCE_ROOT and BUILD_ROOT,
# the source and build folders.

set(TOOL ${PWGFXVIEW})
include(${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Asked for help, it says what it does, its commands and an example that runs, on stdout.
expect_help(COMMANDS "pwgfxview imageset SET PALETTE FONT SCALE OUT.png [COLOUR]"
            "pwgfxview font FONT PALETTE SCALE OUT.png" "pwgfxview --help")

set(gfx ${BUILD_ROOT}/embedded/Gfx)
run(0 imageset ${gfx}/Imagesets/knob.is ${gfx}/Palettes/Military.pal ${gfx}/Fonts/base.fnt 1.0 ${WORK_DIR}/knob.png)
if(NOT EXISTS ${WORK_DIR}/knob.png)
  message(FATAL_ERROR "pwgfxview drew no picture of the knob")
endif()
run(2 font ${gfx}/Fonts/base.fnt)
run(2 sprites ${WORK_DIR}/x.png)
