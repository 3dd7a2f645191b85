#!/bin/sh
# Draws the README's pictures into OUT (make screenshots: Documents/Screenshots), with the
# tools of the build folder BUILD: the main window and the information and settings window
# at the interface scale 1.0 in the "Military" scheme, as make ui-preview draws them, and the
# knob and button skins and the base font, as make gfx-preview draws them. pwuiview's
# drawings are repeatable, so a test holds these pictures to what the program draws now.
# Usage: scripts/screenshots.sh BUILD OUT
set -e
build=$1
out=$2
test -n "$build" -a -n "$out" || { echo "usage: scripts/screenshots.sh BUILD OUT" >&2; exit 2; }
view="$build/Tools/pwuiview"
gfxview="$build/Tools/pwgfxview"
gfx="$build/embedded/Gfx"
mkdir -p "$out"
"$view" draw "$out/main-window-1.0.png" --window main-window --palette Military --scale 1.0 >/dev/null
"$view" draw "$out/settings-Military-1.0.png" --palette Military --scale 1.0 --popup ui:win-settings >/dev/null
"$gfxview" imageset "$gfx/Imagesets/knob.is" "$gfx/Palettes/Military.pal" "$gfx/Fonts/base.fnt" 1.0 "$out/knob.png"
"$gfxview" imageset "$gfx/Imagesets/button.is" "$gfx/Palettes/Military.pal" "$gfx/Fonts/base.fnt" 1.0 "$out/button.png"
"$gfxview" font "$gfx/Fonts/base.fnt" "$gfx/Palettes/Military.pal" 1.0 "$out/base.png"
