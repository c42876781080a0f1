/*
 * Turns report values into the short texts the sheet shows. The functions hold no state and mostly
 * work alone: a value is matched against a small table or a few ordered cases, with a fallback for
 * whatever does not match. Costs and reasons share one idea, that a total with unpriced or
 * uncounted parts is marked as a lower bound.
 */
#include "korvale-desktop/statistics/views/labels.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>
#include <utility>

#include "platform/text/utf8.h"
#include "ui_kit/chart_format.h"

namespace korvale_desktop::statistics::views {

using ui_kit::charts::compact;
using ui_kit::charts::money;

// A name in the report wins over the built-in "Base", so a "base" layer that has been given a name
// shows that name.
std::string layer_name(const std::vector<usage_db::report::LayerStat>& layers, std::string_view id) {
  if (id.empty()) return "No layer";
  for (const usage_db::report::LayerStat& layer : layers) {
    if (layer.row.layer_id != id) continue;
    if (layer.row.name) return *layer.row.name;
    break;  // a later row of the same id does not name this one
  }
  if (id == "base") return "Base";
  return std::string(text::first_chars(id, 8));
}

std::string agent_label(std::string_view kind) {
  // Most kinds are listed in both spellings because the match below is exact, including case.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLabels{{
      {"codex", "Codex"},
      {"claude_code", "Claude Code"},
      {"claude-code", "Claude Code"},
      {"gemini_cli", "Gemini CLI"},
      {"gemini-cli", "Gemini CLI"},
      {"copilot_cli", "Copilot CLI"},
      {"copilot-cli", "Copilot CLI"},
  }};
  for (const auto& [k, label] : kLabels) {
    if (k == kind) return std::string(label);
  }
  return std::string(kind);
}

std::string in_out_cache(const Amount& amount) {
  return fmt::format("{} in{}{} out{}{} cache read", compact(static_cast<double>(amount.input)), kDot,
                     compact(static_cast<double>(amount.output)), kDot,
                     compact(static_cast<double>(amount.cache_read)));
}

// The order of the cases matters. With 1,000 tokens, 1,000 unpriced gives the dash, 400 unpriced
// gives "at least" with the known cost, and 0 gives the plain cost. The test for at least one
// token keeps an empty amount from reading as unknown, since 0 >= 0 would hold; it is written as
// money.
std::string cost(const Amount& amount) {
  const uint64_t tokens = amount.tokens();
  const uint64_t unknown = amount.cost_unknown_tokens;
  if (tokens >= 1 && unknown >= tokens) return std::string(kNone);
  if (unknown == 0) return money(amount.cost_usd);
  return fmt::format("at least {}", money(amount.cost_usd));
}

std::optional<std::string> badges(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (first && second) return fmt::format("{}{}{}", *first, kDot, *second);
  if (first) return first;
  return second;
}

namespace {

// A month or day number of one or two digits ("+" allowed before a lone
// digit), as the bytes [at, at + 2) of a date text hold it.
std::optional<unsigned> two_digits(std::string_view day, size_t at) {
  // substr throws when at is beyond the end; day_label rules that out by checking for ten bytes
  // first.
  std::string_view s = day.substr(at, 2);
  // "+5" becomes "5" and is accepted, while "++" leaves a "+" that the digit test below refuses.
  if (s.size() == 2 && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first byte that is not a digit, so "3x" would read as 3; comparing end
  // with the end of the text refuses it.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string day_label(std::string_view day) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (day.size() < 10) return std::string(day);
  // The numbers must start and end on character boundaries.
  for (size_t at : {size_t{5}, size_t{7}, size_t{8}, size_t{10}}) {
    // In a text of exactly ten bytes, position 10 is the end, and the size test keeps it from
    // being read.
    if (at < day.size() && text::is_continuation(static_cast<unsigned char>(day[at]))) return std::string(day);
  }
  const std::optional<unsigned> month = two_digits(day, 5);
  const std::optional<unsigned> dom = two_digits(day, 8);
  // The month range is checked before it is used as an index: "2025-03-05" gives month 3, so
  // kMonths[2], and the result is "5 Mar".
  if (!month || !dom || *month < 1 || *month > 12) return std::string(day);
  return fmt::format("{} {}", *dom, kMonths[*month - 1]);
}

std::vector<std::string> lower_bound_reasons(const usage_db::report::Report& report) {
  std::vector<std::string> reasons;
  uint64_t turns = 0, counted = 0;
  for (const usage_db::report::TurnCount& t : report.turns) {
    turns += t.turns;
    counted += t.with_usage;
  }
  // The subtraction below is unsigned, so it is done only when turns is the larger. With 10 turns
  // and 7 counted the text is "3 of 10 turns had no usage".
  const bool uncounted_turns = turns > counted;
  if (uncounted_turns) reasons.push_back(fmt::format("{} of {} turns had no usage", turns - counted, turns));
  const size_t gaps = report.coverage.gaps.size();
  if (gaps > 0) reasons.push_back(fmt::format("{} gap{} in what hosts kept", gaps, gaps == 1 ? "" : "s"));
  // A host without logs is named only when some turn lacks usage; with every turn counted it took
  // nothing from the totals.
  if (uncounted_turns && !report.coverage.logs_off.empty()) {
    reasons.push_back(fmt::format("{} reads no agent logs", fmt::join(report.coverage.logs_off, ", ")));
  }
  if (report.coverage.late_calls > 0)
    reasons.push_back(fmt::format("{} calls arrived too late", report.coverage.late_calls));
  return reasons;
}

// Unlike agent_label, a value not in the table is not passed through, so a raw status never
// reaches the sheet. "superseded" reads "Replaced", the word the tasks tab's filter uses.
std::string status_label(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLabels{{
      {"done", "Done"},
      {"failed", "Failed"},
      {"abandoned", "Abandoned"},
      {"superseded", "Replaced"},
      {"no_result", "No result"},
      {"running", "Running"},
      {"interrupted", "Interrupted"},
      {"open", "Open"},
  }};
  for (const auto& [s, label] : kLabels) {
    if (s == status) return std::string(label);
  }
  return "Unknown";
}

}  // namespace korvale_desktop::statistics::views
