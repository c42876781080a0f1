#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/attention.h"
#include "model/node.h"

// The words of the hosts' attention journals: one short line per entry
// that matters to the user, the lines that belong to one canvas, and how
// long ago something was. Pure, for the away banner and the companion.
//
//   if (auto text = journal_text(entry)) row.push_back(fmt::format("{} · {}", ago(entry.at_ms, now_ms), *text));
namespace korvale_desktop::canvas::agents::away {

// "finished a turn", "asked: {reason}", "waited for input", "asked for
// approval[: {reason}]", "exited", "failed[: {reason}]"; none for starting,
// running, idle and disconnected.
std::optional<std::string> journal_text(const host_wire::attention::JournalEntry& entry);

// One journal line of a terminal node of a canvas.
struct RecentLine {
  std::string title;   // the node's title
  std::string canvas;  // the canvas's name
  std::string text;    // journal_text
  std::uint64_t at_ms = 0;
  friend bool operator==(const RecentLine&, const RecentLine&) = default;
};
// For each entry in order: the first terminal node whose peer id equals the
// entry's byte for byte, worded; entries of other canvases, of other node
// kinds and without a line are left out.
std::vector<RecentLine> recent_lines(std::span<const model::StoredNode> nodes,
                                     const std::function<std::string(model::NodeId)>& peer_id,
                                     std::string_view canvas_name,
                                     std::span<const host_wire::attention::JournalEntry> entries);

// "just now" under a minute (a moment ahead counts as now), "{n} min ago",
// "{n} h ago" under 48 hours, else "{n} days ago".
std::string ago(std::uint64_t then_ms, std::uint64_t now_ms);
// The same against the wall clock.
std::string ago(std::uint64_t then_ms);
// Wall-clock milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_ms();

}  // namespace korvale_desktop::canvas::agents::away
