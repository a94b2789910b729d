#!/usr/bin/env bash
# Runs the program given as $1 without a display: it must fail with one line
# on standard error that names tempiro-cli, and print nothing else.
set -u
err=$("$1" 2>&1 >/dev/null)
status=$?
lines=$(printf '%s\n' "$err" | wc -l)
if [[ $status -eq 0 || $status -ge 128 ]]; then
  echo "expected a plain failure status, got $status: $err"; exit 1
fi
if [[ $lines -ne 1 || $err != *tempiro-cli* ]]; then
  echo "expected one sentence naming tempiro-cli, got: $err"; exit 1
fi
echo "ok: $err"
