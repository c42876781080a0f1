/*
 * Turns one census row into the texts the running-agents list shows, and puts the rows in their
 * order. The kind's label feeds both the title and the Stop name, and the finished place is
 * repeated inside the Stop name, so a change to either shows up in several texts. No state is kept
 * here: the caller passes in the time.
 */
#include "korvale-desktop/crew/census/running_row.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace korvale_desktop::crew::census {
namespace {

constexpr std::uint64_t kMinuteMs = 60'000;
constexpr std::uint64_t kHourMs = 3'600'000;

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kLabels{{
    {"shell", "Shell"},
    {"claude_code", "Claude Code"},
    {"codex", "Codex"},
    {"open_code", "OpenCode"},
    {"grok", "Grok"},
    {"antigravity", "Antigravity"},
    {"copilot_cli", "Copilot CLI"},
    {"gemini_cli", "Gemini CLI"},
    {"custom", "Custom agent"},
}};

std::string duration_text(const std::optional<std::uint64_t>& started_ms, std::uint64_t now_ms) {
  if (!started_ms) return "since before Korvale started";
  // A start later than now counts as zero; the unsigned subtraction would otherwise wrap to a huge
  // duration.
  const std::uint64_t elapsed = now_ms > *started_ms ? now_ms - *started_ms : 0;
  if (elapsed < kMinuteMs) return "for under a minute";
  if (elapsed < kHourMs) return fmt::format("for {} min", elapsed / kMinuteMs);
  // 7'260'000 ms is 121 whole minutes, which gives "for 2 h 1 min". Hours are never folded into
  // days.
  return fmt::format("for {} h {} min", elapsed / kHourMs, (elapsed / kMinuteMs) % 60);
}

}  // namespace

std::string kind_label(std::string_view agent) {
  // The match is exact and case-sensitive.
  const auto* known = std::ranges::find(kLabels, agent, &std::pair<std::string_view, std::string_view>::first);
  return std::string(known == kLabels.end() ? agent : known->second);
}

RunningRow running_row(const Counted& row, std::uint64_t now_ms) {
  const std::string label = kind_label(row.agent);
  RunningRow out;
  out.title = row.title ? fmt::format("{} · {}", *row.title, label) : label;
  std::string where = row.canvas.value_or("Not on any canvas");
  // No layer adds nothing, while an empty name means a layer whose name isn't known.
  if (row.layer) where += row.layer->empty() ? ", in a layer" : fmt::format(", layer {}", *row.layer);
  out.place = fmt::format("{} · {}{}", where, row.label, row.remembered ? ", as last seen" : "");
  const std::string agent = row.title ? fmt::format("{} ({})", *row.title, label) : label;
  out.stop_label = fmt::format("Stop {}, {}", agent, out.place);
  out.duration = duration_text(row.started_ms, now_ms);
  out.live = !row.remembered;
  return out;
}

bool listed_before(const Counted& a, const Counted& b) {
  // Past this line both rows have a canvas or neither has, so the next check may read `b.canvas`
  // after testing only `a.canvas`.
  if (a.canvas.has_value() != b.canvas.has_value()) return a.canvas.has_value();
  // std::string compares as unsigned bytes, a prefix first.
  if (a.canvas && *a.canvas != *b.canvas) return *a.canvas < *b.canvas;
  return std::tie(a.label, a.agent, a.peer) < std::tie(b.label, b.agent, b.peer);
}

void sort_for_list(std::vector<Counted>& rows) { std::ranges::stable_sort(rows, listed_before); }

}  // namespace korvale_desktop::crew::census
