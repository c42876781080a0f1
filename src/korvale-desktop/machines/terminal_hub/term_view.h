#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/terminal.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "term/terminal_model.h"

// One terminal as the desktop holds it: its screen model and the few facts
// the canvas needs about it. Shared between the hub's threads and the UI,
// always used under its own mutex:
//
//   if (auto view = hub.view("w:c:7")) {
//     auto v = (*view)->lock();
//     if (v->dirty) { v->dirty = false; v->model.snapshot(into); }
//   }
namespace korvale_desktop::machines::terminal_hub {

using Instant = std::chrono::steady_clock::time_point;
using desk::shared_state::Guarded;

// The scrollback every desktop model keeps.
inline constexpr std::size_t kScrollbackLines = 10000;

// The largest clipboard text a program may store through its output.
inline constexpr std::size_t kMaxClipboardBytes = 512 * 1024;

struct TermView {
  term::TerminalModel model;
  // When the oldest input no output has answered yet was sent (performance
  // trace only), and the send time of the input the latest output answered.
  std::optional<Instant> pending_input;
  std::optional<Instant> answered_input;
  // When the newest bell rang in live output.
  std::optional<Instant> bell_at;
  // The newest clipboard store of the program, taken by the canvas. Only a
  // terminal that has the focus may store one.
  std::optional<std::string> clipboard;
  host_wire::terminal::TerminalStatus status;
  // The host's id; 0 for a view without a host terminal (its start failed).
  std::uint64_t terminal_id = 0;
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  // The model changed since the canvas last took a snapshot.
  bool dirty = true;
  // Some output was lost on the host before it could be delivered.
  bool gap = false;
  // The canvas has this terminal focused.
  bool focused = false;
  // The host's kept output is still being replayed into the model. Its
  // size then follows the replay alone: a resize in between would lay the
  // rest of the kept output out at a width it was not written at. A new
  // size is only asked of the host meanwhile; its size change comes back
  // after the replay.
  bool replaying = false;
  // The newest record the replay holds, once the attach has answered (0:
  // not known yet), and the newest record applied (0: none).
  std::uint64_t replay_through = 0;
  std::uint64_t applied_through = 0;
  // What the canvas last painted of it, and when: the newest record its
  // snapshot held and the screen's rows then. What a person could have read
  // is what was painted.
  struct Painted {
    std::uint64_t through = 0;
    std::chrono::steady_clock::time_point at;
    std::vector<std::string> rows;
  };
  std::optional<Painted> painted;

  TermView(term::TerminalModel m, host_wire::terminal::TerminalStatus s, std::uint64_t id, std::uint16_t c,
           std::uint16_t r)
      : model(std::move(m)), status(std::move(s)), terminal_id(id), columns(c), rows(r) {}
};

using SharedView = std::shared_ptr<Guarded<TermView>>;

// A new view with a fresh model of its size.
SharedView make_view(host_wire::terminal::TerminalStatus status, std::uint64_t terminal_id, std::uint16_t columns,
                     std::uint16_t rows);

}  // namespace korvale_desktop::machines::terminal_hub
