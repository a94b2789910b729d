#!/usr/bin/env bash
# The real dialog program on a real X server with a window manager (run it
# through with_x11.sh), driven with real key events:
#
#     x11_dialog_test.sh TEMPIRO X11_WINDOW [DESKTOP_ENTRY]
#
# (X11_WINDOW is the test's helper x11_window.)
# - placement: the framed window is centred on the screen the moment it comes
#   on screen, and never moves by itself; without a window manager (with_x11.sh
#   --no-window-manager) the window itself is, and the rest is left out; the
#   window manager here centres nothing by itself;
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
x11_window=$(readlink -f "$2")
entry=${3:-}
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
# It writes down what it is asked to open, and also tells a test that waits
# for it (reading the pipe opened.fifo).
cat >"$work/path/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
if [ -p "$work/opened.fifo" ]; then printf '%s\n' "\$*" >"$work/opened.fifo"; fi
SH
chmod +x "$work/path/xdg-open"
export PATH=$work/path:$PATH HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORMTHEME=

# Whether a window named $1 with a real size exists now, shown or not (the
# toolkit also makes tiny helper windows named after the program).
find_window() {
  xwininfo -root -tree 2>/dev/null |
    awk -v name="\"$1\":" 'index($0, name) && match($0, /[0-9]+x[0-9]+\+/) {
      split(substr($0, RSTART, RLENGTH), size, "x"); if (size[1] + 0 >= 60) { print $1; exit } }'
}
# The window named $1 once the program shows it, by its id.
wait_window() { "$x11_window" wait --pid "$pid" "$1"; }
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
# Starts the program and waits until its dialog is on screen: $window is the
# dialog, $place where its frame was the moment it came ("X Y WIDTH HEIGHT").
# What the watcher says later (every move of the frame) is read by
# expect_exit.
start() {
  "$1" >"$work/tempiro.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  rm -f "$work/watch"
  mkfifo "$work/watch"
  "$x11_window" watch --pid "$pid" "$title" >"$work/watch" &
  watcher=$!
  pids+=("$watcher")
  exec {watch}<"$work/watch"
  read -r window place <&"$watch" || { cat "$work/tempiro.log" >&2; fail "the dialog did not appear"; }
  if [[ $WITH_X11_WINDOW_MANAGER != none ]]; then
    [[ $(frame_of "$window") != "$window" ]] || fail "the window manager showed the dialog unframed"
  fi
  focus_dialog
}
# Keys go to the dialog from here on.
focus_dialog() {
  if [[ $WITH_X11_WINDOW_MANAGER != none ]]; then
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
  else
    xdotool windowfocus --sync "$window"
  fi
}
# Answers the message box $1 with the key $2 and waits until it is gone.
answer() {
  xdotool key "$2"
  "$x11_window" gone "$1"
  focus_dialog
}
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
# Whether the rectangle X Y WIDTH HEIGHT is centred on the screen, to the
# pixel that halving an odd difference leaves; says where it is.
centred() {
  local dx=$(($1 + $3 / 2 - screen_width / 2)) dy=$(($2 + $4 / 2 - screen_height / 2))
  echo "${3}x$4 at $1,$2 on a ${screen_width}x$screen_height screen: centre off by $dx,$dy"
  ((dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1))
}
# The program ends by itself, with status 0 (the test's time limit catches
# one that never ends), and its dialog never moved once it was on screen: the
# watcher has seen every event up to the dialog's end.
expect_exit() {
  local status=0 moves
  wait "$pid" || status=$?
  ((status == 0)) || fail "$1: the program ended with status $status"
  moves=$(cat <&"$watch")
  exec {watch}<&-
  wait "$watcher" || fail "$1: the dialog's watcher failed"
  [[ -z $moves ]] || fail "the dialog moved after it came on screen, first at $place: $moves"
}
message_box() { find_window "$(basename "$program")"; }

echo "== placement"
# The window manager itself must not centre a dialog, or the test could not
# tell where the program put its own.
if [[ $WITH_X11_WINDOW_MANAGER != none ]]; then
  unplaced=$("$x11_window" unplaced-dialog)
  # shellcheck disable=SC2086
  centred $unplaced && fail "the window manager centres a dialog that asks for no place"
fi
start "$program"
# shellcheck disable=SC2086
centred $place || fail "the dialog is not centred when it comes on screen"

if [[ $WITH_X11_WINDOW_MANAGER == none ]]; then
  xdotool key Escape
  expect_exit "Escape"
  echo "ok"
  exit 0
fi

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
# A message box an Alt key opened would take the keys that follow, and the
# file below would not be what was typed.
[[ -z $(message_box) ]] || fail "an Alt key opened a message box"
kill -0 "$pid" 2>/dev/null || fail "an Alt key ended the program"
made=$(find "$work/files" -mindepth 1 -maxdepth 1 ! -name '.*' ! -name source.sub -printf '%f ')
[[ -z $made ]] || fail "an Alt key made a file: $made"
xdotool key Return
box=$(wait_window "$(basename "$program")") || fail "Do It ! asked nothing"
# Yes is the default answer.
answer "$box" Return

echo "== F1: the help page of the build tree"
help=$(readlink -f "$(dirname "$program")/../share/tempiro/help/tempiro.html")
[[ -f $help ]] || fail "the build tree has no help page at $help"
mkfifo "$work/opened.fifo"
xdotool key F1
read -r opened <"$work/opened.fifo"
rm "$work/opened.fifo"
[[ $opened == "file://$help" ]] || fail "F1 opened '$opened', expected file://$help"
[[ -z $(message_box) ]] || fail "the conversion or F1 showed a message"
# The conversion runs before the dialog takes another key: the file is done.
# From 25 to 50 frames per second every frame doubles, then 12 are added.
expected=$'{62}{112}First\r\n{212}{262}Second|line\r\nno frames\r\n'
[[ $(cat "$work/files/destination.sub"; echo .) == "$expected." ]] ||
  fail "the fields did not hold what was typed: $(ls "$work/files"), destination: $(od -c "$work/files/destination.sub" | head)"

echo "== Alt+F4"
xdotool key alt+F4
expect_exit "Alt+F4"

echo "== F1 without a help page"
mkdir -p "$work/elsewhere/bin"
cp "$program" "$work/elsewhere/bin/"
rm -f "$work/opened"
start "$work/elsewhere/bin/$(basename "$program")"
xdotool key F1
box=$(wait_window "$(basename "$program")") || fail "F1 without a help page showed no message"
[[ ! -e $work/opened ]] || fail "F1 without a help page opened $(cat "$work/opened")"
answer "$box" Return
xdotool key Escape
expect_exit "Escape"

# Nothing of all this was kept.
kept=$(find "$work/home" -type f)
[[ -z $kept ]] || fail "the program left files in the home folder: $kept"
echo "ok"
