#pragma once

namespace term {

// The terminal modes that decide how input is encoded for the program.
struct Modes {
  bool app_cursor = false;       // application cursor keys (DECCKM)
  bool app_keypad = false;       // application keypad (DECKPAM)
  bool bracketed_paste = false;  // mode 2004
  bool alt_screen = false;       // the alternate screen is shown
  bool focus_events = false;     // mode 1004
  bool mouse_reporting = false;  // any of modes 1000, 1002, 1003
  bool sgr_mouse = false;        // mode 1006
  bool utf8_mouse = false;       // mode 1005

  bool operator==(const Modes&) const = default;
};

}  // namespace term
