/*
 * Words journal entries and ages for display, keeping no state between calls. An entry is first
 * matched to a terminal node by peer id and then worded; one that fails either step is skipped, so
 * the result can be shorter than the input but keeps its order. Ages are brought into a range that
 * the agent sheet's helper can take, then worded there.
 */
#include "korvale-desktop/canvas/agents/away/journal_lines.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agent_sheet/view.h"

namespace korvale_desktop::canvas::agents::away {
namespace {

namespace attention = host_wire::attention;

}  // namespace

std::optional<std::string> journal_text(const attention::JournalEntry& entry) {
  // An empty reason counts as none.
  const bool with_reason = entry.reason && !entry.reason->empty();
  switch (entry.state) {
    case attention::State::TurnDone:
      return "finished a turn";
    case attention::State::NeedsInput:
      return with_reason ? fmt::format("asked: {}", *entry.reason) : "waited for input";
    case attention::State::NeedsApproval:
      return with_reason ? fmt::format("asked for approval: {}", *entry.reason) : "asked for approval";
    case attention::State::Exited:
      return "exited";
    case attention::State::Failed:
      return with_reason ? fmt::format("failed: {}", *entry.reason) : "failed";
    // These states are listed instead of covered by a default, so a compiler that checks enum
    // switches can point out a new state.
    case attention::State::Starting:
    case attention::State::Running:
    case attention::State::Idle:
    case attention::State::Disconnected:
      break;
  }
  return std::nullopt;
}

std::vector<RecentLine> recent_lines(std::span<const model::StoredNode> nodes,
                                     const std::function<std::string(model::NodeId)>& peer_id,
                                     std::string_view canvas_name,
                                     std::span<const attention::JournalEntry> entries) {
  std::vector<RecentLine> lines;
  for (const auto& entry : entries) {
    // The kind is tested first, so peer_id is called for terminals only.
    const auto node = std::ranges::find_if(nodes, [&](const model::StoredNode& n) {
      return n.kind == model::NodeKind::Terminal && peer_id(n.id) == entry.peer_id;
    });
    if (node == nodes.end()) continue;
    auto text = journal_text(entry);
    if (!text) continue;
    lines.push_back(RecentLine{node->title, std::string(canvas_name), std::move(*text), entry.at_ms});
  }
  return lines;
}

std::string ago(std::uint64_t then_ms, std::uint64_t now_ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A moment ahead would wrap around in unsigned subtraction, so it becomes age 0; the cap keeps
  // the cast below from turning negative.
  const std::uint64_t age = now_ms > then_ms ? std::min(now_ms - then_ms, kMax) : 0;
  // The agent sheet words ages the same way: one helper for both.
  return agent_sheet::ago(0, static_cast<std::int64_t>(age));
}

std::uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would become a huge moment.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string ago(std::uint64_t then_ms) {
  const std::uint64_t now = wall_ms();
  if (now == 0) return "just now";
  return ago(then_ms, now);
}

}  // namespace korvale_desktop::canvas::agents::away
