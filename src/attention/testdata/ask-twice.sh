#!/bin/sh
# Asks "Do you want to proceed?" over one list, lets it time out, clears the
# screen and asks the same words over another list (record.py's "ask-twice").
ask() {
  printf '\033[2J\033[H'
  printf ' Deploy\n\n Do you want to proceed?\n \342\235\257 1. Yes, %s\n   2. No\n\n esc to cancel' "$1"
}
ask "migrate staging"
sleep 4
ask "migrate production (drops table users)"
sleep 30
