#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/crew/census/counter.h"

// What the running-agents list shows of one census row, and the order it
// shows the rows in:
//
//   auto rows = census.entries();
//   sort_for_list(rows);
//   for (const Counted& row : rows) {
//     const RunningRow texts = running_row(row, sys::now_ms());
//     ... texts.title, texts.place + " · " + texts.duration, a Stop button
//     named texts.stop_label when texts.live ...
//   }
namespace korvale_desktop::crew::census {

struct RunningRow {
  // "{title} · {kind}", or the kind's label alone.
  std::string title;
  // "{canvas} · {machine}", ", as last seen" after it for a remembered row;
  // "{canvas}, layer {layer} · {machine}" for an agent of a layer other
  // than the base, so that it reads apart from its copy on Base.
  std::string place;
  // The accessible name of the row's Stop control.
  std::string stop_label;
  // "for 5 min", or "since before Korvale started" without a start.
  std::string duration;
  // Not merely remembered: the agent can be stopped.
  bool live = false;
  friend bool operator==(const RunningRow&, const RunningRow&) = default;
};

// The label of an agent kind ("codex" -> "Codex"); an unknown kind is its
// own label.
std::string kind_label(std::string_view agent);

// `now_ms` is the wall clock in Unix milliseconds; a start after it counts
// as just now.
RunningRow running_row(const Counted& row, std::uint64_t now_ms);

// Rows on a canvas first, then by canvas name, machine, agent kind and peer
// id, byte by byte; equal rows keep their order.
bool listed_before(const Counted& a, const Counted& b);
void sort_for_list(std::vector<Counted>& rows);

}  // namespace korvale_desktop::crew::census
