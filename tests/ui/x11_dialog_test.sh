#!/usr/bin/env bash
# The real dialog program on a real X server with a window manager (run it
# through with_x11.sh), driven with real key events:
#
#     x11_dialog_test.sh TEMPIRO [DESKTOP_ENTRY]
#
# - placement: the framed window is centred on the screen;
# - with DESKTOP_ENTRY: its StartupWMClass is the window's class, by which
#   docks and task bars tie the window to its launcher;
# - Alt with every letter, in every field, types nothing and opens nothing: a
#   conversion typed with Alt keys in between gives exactly the file typed
#   without them;
# - F1 opens the help page of the build tree in the desktop's browser (a
#   stand-in xdg-open records what it is asked to open), and a copy of the
#   program without a help page says so in a message box;
# - Alt+F4, which the window manager turns into a close request, ends the
#   program normally.
set -euo pipefail
program=$(readlink -f "$1")
entry=${2:-}
title="Tempiro 0.99 by Oskel"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The desktop's browser, as far as the program can tell.
mkdir -p "$work/path" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cat >"$work/path/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
SH
chmod +x "$work/path/xdg-open"
export PATH=$work/path:$PATH HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORMTHEME=

# The first window named $1 with a real size, by its id (the toolkit also makes
# tiny helper windows named after the program).
find_window() {
  xwininfo -root -tree 2>/dev/null |
    awk -v name="\"$1\":" 'index($0, name) && match($0, /[0-9]+x[0-9]+\+/) {
      split(substr($0, RSTART, RLENGTH), size, "x"); if (size[1] + 0 >= 60) { print $1; exit } }'
}
wait_window() {
  local window=
  for _ in $(seq 100); do
    window=$(find_window "$1")
    [[ -n $window ]] && { echo "$window"; return; }
    sleep 0.1
  done
}
# The window manager's frame around a window (the window itself while unframed).
frame_of() {
  local frame=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -children -id "$frame" | awk '/Parent window id:/ {print $4}')
    [[ -z $parent || $parent == "$root" ]] && break
    frame=$parent
  done
  echo "$frame"
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# Waits until the window's frame has stopped moving.
settle() {
  local previous='' current
  for _ in $(seq 20); do
    current=$(geometry "$(frame_of "$1")")
    [[ $current == "$previous" ]] && return
    previous=$current
    sleep 0.2
  done
}
start() {
  "$1" >"$work/tempiro.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(wait_window "$title")
  [[ -n $window ]] || { cat "$work/tempiro.log" >&2; fail "the dialog did not appear"; }
  # Framed: the window has a parent other than the root.
  for _ in $(seq 50); do [[ $(frame_of "$window") != "$window" ]] && break; sleep 0.1; done
  settle "$window"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
}
# The program ends by itself within seconds (a sanitizer build takes a while to
# check for leaks at exit), with status 0.
expect_exit() {
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program is still running"
  local status=0
  wait "$pid" || status=$?
  ((status == 0)) || fail "$1: the program ended with status $status"
}
message_box() { find_window "$(basename "$program")"; }

echo "== placement"
start "$program"
read -r x y w h < <(geometry "$(frame_of "$window")")
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
dx=$((x + w / 2 - sw / 2))
dy=$((y + h / 2 - sh / 2))
echo "frame ${w}x$h at $x,$y on a ${sw}x$sh screen: centre off by $dx,$dy"
((dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3)) || fail "the framed dialog is not centred (off by $dx,$dy)"

if [[ -n $entry ]]; then
  echo "== the window's class"
  # WM_CLASS(STRING) = "instance", "class"
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
  [[ -n $class && $class == "$wanted" ]] ||
    fail "the window's class is '$class', the desktop entry's StartupWMClass '$wanted'"
fi

echo "== Alt with every letter in every field"
mkdir "$work/files"
printf '{25}{50}First\r\n{100}{125}Second|line\r\nno frames\r\n' >"$work/files/source.sub"
alt_keys=()
for letter in {a..z}; do alt_keys+=("alt+$letter"); done
# Types $1, then every Alt+letter, then $2.
type_around() {
  xdotool type --delay 5 -- "$1"
  xdotool key --delay 5 "${alt_keys[@]}"
  xdotool type --delay 5 -- "$2"
}
# The caret starts in the source path; two tabs lead past its "{...}" to the
# destination, two more to the rates (a field reached with Tab has its text
# selected, so typing replaces it), one more to the offset.
type_around "$work/files/sou" "rce.sub"
xdotool key Tab Tab
type_around "$work/files/dest" "ination.sub"
xdotool key Tab Tab
type_around "2" "5"
xdotool key Tab
type_around "5" "0"
xdotool key Tab
type_around "1" "2"
sleep 0.3
[[ -z $(message_box) ]] || fail "an Alt key opened a message box"
kill -0 "$pid" 2>/dev/null || fail "an Alt key ended the program"
made=$(find "$work/files" -mindepth 1 -maxdepth 1 ! -name '.*' ! -name source.sub -printf '%f ')
[[ -z $made ]] || fail "an Alt key made a file: $made"
xdotool key Return
box=$(wait_window "$(basename "$program")")
[[ -n $box ]] || fail "Do It ! asked nothing"
# Yes is the default answer.
xdotool key Return
for _ in $(seq 50); do [[ -s $work/files/destination.sub && -z $(message_box) ]] && break; sleep 0.1; done
# From 25 to 50 frames per second every frame doubles, then 12 are added.
expected=$'{62}{112}First\r\n{212}{262}Second|line\r\nno frames\r\n'
[[ $(cat "$work/files/destination.sub"; echo .) == "$expected." ]] ||
  fail "the fields did not hold what was typed: $(ls "$work/files"), destination: $(od -c "$work/files/destination.sub" | head)"

echo "== F1: the help page of the build tree"
xdotool key F1
for _ in $(seq 50); do [[ -s $work/opened ]] && break; sleep 0.1; done
help=$(readlink -f "$(dirname "$program")/../share/tempiro/help/tempiro.html")
[[ -f $help ]] || fail "the build tree has no help page at $help"
[[ $(cat "$work/opened" 2>/dev/null) == "file://$help" ]] ||
  fail "F1 opened '$(cat "$work/opened" 2>/dev/null)', expected file://$help"
[[ -z $(message_box) ]] || fail "F1 showed a message although the help page is there"

echo "== Alt+F4"
xdotool key alt+F4
expect_exit "Alt+F4"

echo "== F1 without a help page"
mkdir -p "$work/elsewhere/bin"
cp "$program" "$work/elsewhere/bin/"
rm -f "$work/opened"
start "$work/elsewhere/bin/$(basename "$program")"
xdotool key F1
box=$(wait_window "$(basename "$program")")
[[ -n $box ]] || fail "F1 without a help page showed no message"
[[ ! -e $work/opened ]] || fail "F1 without a help page opened $(cat "$work/opened")"
xdotool key Return
sleep 0.3
xdotool key Escape
expect_exit "Escape"

# Nothing of all this was kept.
kept=$(find "$work/home" -type f)
[[ -z $kept ]] || fail "the program left files in the home folder: $kept"
echo "ok"
