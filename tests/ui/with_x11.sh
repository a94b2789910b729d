#!/usr/bin/env bash
# Runs a command on a virtual X server of its own with a window manager, for
# the tests that only a real X server can show (where a framed window lands,
# key events as the X server delivers them):
#
#     with_x11.sh [--screen=WIDTHxHEIGHT] [--xft-dpi=DPI] COMMAND [ARGUMENTS...]
#
# The screen is 1024x768 unless --screen says otherwise (a scaled desktop
# wants more pixels for the same room). With --xft-dpi the X server's
# resources say Xft.dpi: DPI, as desktops set it on X11 for a screen at
# 150 % (144) or 200 % (192).
# The server gets a display number nobody uses and goes away with the window
# manager when the command ends, however it ends. Without Xvfb, openbox or
# the X tools the test is skipped (exit status 77) with a message saying
# which one is missing; scripts/install-deps installs them.
set -euo pipefail

screen=1024x768
xft_dpi=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --screen=*) screen=${1#--screen=} ;;
    --xft-dpi=*) xft_dpi=${1#--xft-dpi=} ;;
    *) echo "with_x11: unknown option $1"; exit 2 ;;
  esac
  shift
done

tools=(Xvfb openbox xdotool xwininfo xdpyinfo)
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

# A display number nobody uses: from a per-process start, so tests that run at
# the same time do not race for the same one; Xvfb itself refuses a number in
# use, and then the next one is tried.
display=$((200 + $$ % 300))
started=no
for _ in $(seq 20); do
  while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
  # -noreset: the server keeps its resources (Xft.dpi) when a client that
  # came before the window manager leaves.
  Xvfb ":$display" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    if DISPLAY=:$display xdpyinfo >/dev/null 2>&1; then started=yes; break; fi
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [[ $started == yes ]]; then pids+=("$xvfb"); break; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  display=$((display + 1))
done
[[ $started == yes ]] || { echo "with_x11: Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# The window manager closes a window on Alt+F4, as desktops do; windows are
# placed where the program asks.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy></placement>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager is ready once it has claimed the screen.
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if [[ -n $xft_dpi ]]; then
  echo "Xft.dpi: $xft_dpi" | xrdb -nocpp -merge
  xrdb -query | grep -qx "Xft.dpi:[[:space:]]*$xft_dpi" ||
    { echo "with_x11: the X server did not take Xft.dpi: $xft_dpi"; exit 1; }
fi

"$@"
