#!/usr/bin/env bash
# The real dialog program as a screen reader meets it (run it through
# with_x11.sh): on a session bus of its own with the accessibility bus behind
# it, the toolkit's accessibility on as a desktop with a screen reader turns it
# on, accessible_names.py reads the dialog's names over AT-SPI.
#
#     accessible_names_test.sh TEMPIRO
#
# Without dbus-run-session or python3-pyatspi the test is skipped (exit
# status 77); scripts/install-deps installs them.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
program=$(readlink -f "$1")

command -v dbus-run-session >/dev/null ||
  { echo "SKIP: dbus-run-session is not installed (package dbus-bin)"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
[[ -x /usr/libexec/at-spi-bus-launcher ]] ||
  { echo "SKIP: at-spi2-core is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Inside the session: the program, then the reader; the program is ended
# when the reader is done, however that ends.
dbus-run-session -- bash -c '
  "$1" >"$3/tempiro.log" 2>&1 &
  pid=$!
  status=0
  /usr/bin/python3 "$2/accessible_names.py" "$pid" || status=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ((status != 0)); then echo "the program said:"; cat "$3/tempiro.log"; fi
  exit "$status"
' session "$program" "$here" "$work" 2> >(grep -v -e "Failed to set fd limit" -e "Activating service" -e "Successfully activated" -e "SpiRegistry daemon" >&2)
