#!/bin/sh
# Draws the main window and every window template of the editor document in each colour
# scheme and interface scale: BUILD/ui-preview/windows/<window>-<scheme>-<scale>.png.
# Usage: scripts/ui-preview-windows.sh BUILD "SCALES"
set -e
build=$1
scales=$2
view="$build/Tools/pwuiview"
out="$build/ui-preview/windows"
mkdir -p "$out"

# One line per window: its file name, then pwuiview's options that open it with what its
# opener would pass.
windows() {
  cat <<'LIST'
main-window
settings --popup ui:win-settings
global-settings --popup ui:win-global-settings
whatsnew --popup ui:win-whatsnew
error-message --error Unable to read the preset file 'Old School Drums.cpf': the file is damaged (block 'aprs', byte 212).
message --popup ui:win-message --popup-attr title=Bank file load --popup-attr title-message=Unsupported file or file read error. --popup-attr text-alignment=left --popup-attr is-text-wrapped=false
confirmation --popup ui:win-confirmation --popup-attr title=Delete preset? --popup-attr title-message=Are you sure you want to delete selected preset? --popup-attr title-confirm=[B]Delete[/B]
popup-list --popup ui:window-app-popup-list --popup-attr popup-text-source=ui.quick-routing-presets --popup-attr popup-dynamic-list-parent-id=-1 --popup-attr popup-inner-border=LR6 --popup-attr popup-text-alignment=left --popup-attr original-opener=ui.main-window
virtual-keyboard --popup ui:virtual-keyboard --popup-attr window-alignment=bottom-local-center
LIST
}

# Options are split at " --", so that texts keep their blanks. (Shell functions share the
# caller's variables: these names are the function's own.)
draw() {
  draw_file=$1
  shift
  draw_options=$1
  set --
  draw_rest=$draw_options
  while [ -n "$draw_rest" ]; do
    case "$draw_rest" in
      *" --"*) draw_part=${draw_rest%%" --"*}; draw_rest=--${draw_rest#*" --"} ;;
      *) draw_part=$draw_rest; draw_rest= ;;
    esac
    draw_option=${draw_part%%" "*}
    if [ "$draw_option" = "$draw_part" ]; then
      set -- "$@" "$draw_option"
    else
      set -- "$@" "$draw_option" "${draw_part#*" "}"
    fi
  done
  "$view" draw "$draw_file" "$@" >/dev/null
}

jobs_started=
# One run per scheme at a time (each run has settings of its own); any failure fails all.
for scheme in Military Default Red Blue Green; do
  (
    windows | while read -r name options; do
      for scale in $scales; do
        draw "$out/$name-$scheme-$scale.png" "--palette $scheme --scale $scale${options:+ $options}" || {
          echo "ui-preview: drawing $name ($scheme, $scale) failed" >&2
          exit 1
        }
      done
    done
  ) &
  jobs_started="$jobs_started $!"
done
failed=0
for job in $jobs_started; do
  wait "$job" || failed=1
done
[ "$failed" = 0 ]
