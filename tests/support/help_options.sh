# Sourced by the shell tests: the options that tempiro-cli's --help lists, one
# a line, the short and the long names alike ("-h", "--help", "--from", ...).
# shellcheck shell=bash

help_options() { # CLI
  "$1" --help | sed -n -e 's/^  \(-.\), \(--[^ ]*\).*/\1\n\2/p' -e 's/^      \(--[^ ]*\).*/\1/p'
}
