#!/usr/bin/env bash
# Runs a command on a virtual X server of its own with a window manager, for
# the tests that only a real X server can show (where a framed window lands,
# key events as the X server delivers them):
#
#     with_x11.sh [--no-window-manager] [--screen=WIDTHxHEIGHT] [--xft-dpi=DPI]
#                 COMMAND [ARGUMENTS...]
#
# The command learns which window manager it got from WITH_X11_WINDOW_MANAGER
# (openbox or none). The screen is 1024x768 unless --screen says otherwise (a
# scaled desktop wants more pixels for the same room). With --xft-dpi the X
# server's resources say Xft.dpi: DPI, as desktops set it on X11 for a screen
# at 150 % (144) or 200 % (192). The server takes a display number nobody uses
# and goes away with the window manager when the command ends, however it
# ends. Both are waited for by what they announce (the server its display, the
# window manager its claim on the screen), however long a busy machine takes.
# Without Xvfb, openbox or
# the X tools the test is skipped (exit status 77) with a message saying
# which one is missing; scripts/install-deps installs them.
set -euo pipefail

window_manager=openbox
screen=1024x768
xft_dpi=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --no-window-manager) window_manager=none ;;
    --screen=*) screen=${1#--screen=} ;;
    --xft-dpi=*) xft_dpi=${1#--xft-dpi=} ;;
    *) echo "with_x11: unknown option $1"; exit 2 ;;
  esac
  shift
done

tools=(Xvfb openbox xdotool xwininfo xdpyinfo xprop)
[[ -n $xft_dpi ]] && tools+=(xrdb)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed; this test needs a virtual X server with a window manager"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The server picks a free display number itself and writes it once it takes
# connections. -noreset: it keeps its resources (Xft.dpi) when a client that
# came before the window manager leaves.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=
read -r display <"$work/display" || true
[[ -n $display ]] || { echo "with_x11: Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb WITH_X11_WINDOW_MANAGER=$window_manager

if [[ $window_manager == openbox ]]; then
  # The window manager closes a window on Alt+F4, as desktops do. It puts a
  # window that asks for no place of its own in the top left corner, dialogs
  # too (by default it centres them), so that a test sees where the program
  # placed its window and not where the window manager would have.
  cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy><center>no</center></placement>
  <applications>
    <application class="*"><position force="no"><x>0</x><y>0</y></position></application>
  </applications>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
XML
  # The window manager is ready once it has claimed the screen: a property of
  # the root names its window. (Spying on that one property alone would miss
  # it: its name does not exist on the server before the window manager.)
  mkfifo "$work/claim"
  stdbuf -oL xprop -root -spy >"$work/claim" 2>/dev/null &
  spy=$!
  openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
  pids+=($!)
  while read -r line; do
    [[ $line == "_NET_SUPPORTING_WM_CHECK(WINDOW): window id"* ]] && break
  done <"$work/claim"
  kill "$spy" 2>/dev/null || true
  wait "$spy" 2>/dev/null || true
fi
if [[ -n $xft_dpi ]]; then
  echo "Xft.dpi: $xft_dpi" | xrdb -nocpp -merge
  xrdb -query | grep -qx "Xft.dpi:[[:space:]]*$xft_dpi" ||
    { echo "with_x11: the X server did not take Xft.dpi: $xft_dpi"; exit 1; }
fi

"$@"
