// The user's absence from the canvas: the tick that notices it, the
// "last-active" file that carries the last moment of presence across runs,
// the home host's journal asked for on return, and the banner's rows made
// from its answer. The answer is taken by a later tick, so the UI thread
// never waits for the host.
#include <charconv>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas {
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

void AgentTerminals::load_last_active() {
  const auto& state_root = deps_.launch.state_root;
  if (!state_root) return;
  auto bytes = store::read_file(*state_root / kLastActive);
  if (bytes && *bytes) state_->away.last_tick = read_moment(**bytes);
}

void AgentTerminals::away_tick(Clock::time_point now) { away_tick_at(now, wall_ms()); }

void AgentTerminals::away_tick_at(Clock::time_point now, std::uint64_t now_ms) {
  auto& away = state_->away;
  const auto& state_root = deps_.launch.state_root;
  settle_away(now, now_ms);
  if (!deps_.window_active) return;
  if (away.last_tick != 0 && since(now_ms, away.last_tick) > kAwayMs && !away.asked) {
    away.asked = State::Away::Asked{.answer = deps_.home.journal(away.last_tick),
                                    .since = away.last_tick,
                                    .deadline = now + kJournalLimit};
  }
  away.last_tick = now_ms;
  if (since(now_ms, away.last_write) > kWriteEveryMs && state_root) {
    away.last_write = now_ms;
    // A failed write is tried again a minute later.
    (void)sys::write_private(*state_root / kLastActive, fmt::format("{}", now_ms));
  }
}

void AgentTerminals::settle_away(Clock::time_point now, std::uint64_t now_ms) {
  auto& away = state_->away;
  if (!away.asked) return;
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto answer = away.asked->answer.wait_for(std::chrono::milliseconds(0), &status);
  if (!answer && status == sys::RecvStatus::Timeout && now < away.asked->deadline) return;
  const std::uint64_t away_since = away.asked->since;
  away.asked.reset();
  // A failure, no answer in time or a dropped request: no banner.
  if (!answer || !*answer) return;

  surface::AwayRecord record{.since_ms = away_since};
  for (const auto& node : document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    const std::string peer = peer_id(node.id);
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
  away.record = std::move(record);
  redraw();
}

const std::optional<surface::AwayRecord>& AgentTerminals::away() const { return state_->away.record; }

void AgentTerminals::dismiss_away() {
  state_->away.record.reset();
  redraw();
}

}  // namespace korvale_desktop::canvas
