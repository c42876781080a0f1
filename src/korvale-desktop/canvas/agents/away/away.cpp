// The user's absence from the canvas: the tick that notices it, the
// "last-active" file that carries the last moment of presence across runs,
// the home host's journal asked for on return, and the banner's rows made
// from its answer. The answer is taken by a later tick, so the UI thread
// never waits for the host.
#include <charconv>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/away/journal_lines.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas::agents::away {
namespace {

// Away this long (more than) and the journal is asked on return.
constexpr std::uint64_t kAwayMs = 299'999;
// "last-active" is written at most this often (more than).
constexpr std::uint64_t kWriteEveryMs = 59'999;
// How long the journal's answer is waited for.
constexpr std::chrono::seconds kJournalLimit{30};
// Lines kept per terminal.
constexpr std::size_t kLinesPerRow = 10;

constexpr std::string_view kLastActive = "last-active";

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// A decimal number that fits 64 bits, a leading + allowed; 0 otherwise.
std::uint64_t read_moment(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() ? value : 0;
}

// The part of a line after its first " · ": what repeats when an agent
// asks the same thing again.
std::string_view what(std::string_view line) {
  const auto at = line.find(" · ");
  return at == std::string_view::npos ? line : line.substr(at + std::string_view(" · ").size());
}

}  // namespace

Away::Away(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

void Away::load_last_active() {
  const auto& state_root = deps_.launch.state_root;
  if (!state_root) return;
  auto bytes = store::read_file(*state_root / kLastActive);
  if (bytes && *bytes) last_tick_ = read_moment(**bytes);
}

void Away::tick(Clock::time_point now) { tick_at(now, wall_ms()); }

void Away::tick_at(Clock::time_point now, std::uint64_t now_ms) {
  const auto& state_root = deps_.launch.state_root;
  settle(now, now_ms);
  if (!deps_.window_active) return;
  if (last_tick_ != 0 && since(now_ms, last_tick_) > kAwayMs && !asked_) {
    asked_ = Asked{.answer = deps_.home_calls.journal(last_tick_), .since = last_tick_, .deadline = now + kJournalLimit};
  }
  last_tick_ = now_ms;
  if (since(now_ms, last_write_) > kWriteEveryMs && state_root) {
    last_write_ = now_ms;
    // A failed write is tried again a minute later.
    (void)sys::write_private(*state_root / kLastActive, fmt::format("{}", now_ms));
  }
}

void Away::settle(Clock::time_point now, std::uint64_t now_ms) {
  if (!asked_) return;
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto answer = asked_->answer.wait_for(std::chrono::milliseconds(0), &status);
  if (!answer && status == sys::RecvStatus::Timeout && now < asked_->deadline) return;
  const std::uint64_t away_since = asked_->since;
  asked_.reset();
  // A failure, no answer in time or a dropped request: no banner.
  if (!answer || !*answer) return;

  surface::AwayRecord record{.since_ms = away_since};
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    const std::string peer = nodes_.peer_id(node.id);
    std::vector<std::string> lines;
    for (const auto& entry : **answer) {
      if (entry.peer_id != peer) continue;
      auto text = journal_text(entry);
      if (!text) continue;
      std::string line = fmt::format("{} · {}", ago(entry.at_ms, now_ms), *text);
      if (!lines.empty() && what(lines.back()) == what(line)) continue;
      lines.push_back(std::move(line));
    }
    if (lines.empty()) continue;
    if (lines.size() > kLinesPerRow) lines.erase(lines.begin(), lines.end() - kLinesPerRow);
    record.entries.push_back({node.title, std::move(lines)});
  }
  if (record.entries.empty()) return;
  record_ = std::move(record);
  nodes_.redraw();
}

void Away::dismiss() {
  record_.reset();
  nodes_.redraw();
}

}  // namespace korvale_desktop::canvas::agents::away
