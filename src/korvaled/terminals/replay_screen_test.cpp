// A desktop that attaches again replays the terminal's ring into a fresh
// screen: it must show what a desktop that watched the whole life of the
// terminal shows, whatever widths the terminal went through and however
// much of its oldest output the ring has dropped.
#include <gtest/gtest.h>

#include "host_client/terminal_screen.h"
#include "korvaled/terminals/terminal.h"
#include "korvaled/testing/terminal_desk.h"
#include "term/testing/test_support.h"

namespace korvaled::terminals {
namespace {

using testing::Desk;
namespace terminal = host_wire::terminal;
using terminal::TerminalSize;

constexpr std::uint64_t kEpoch = 5;
constexpr std::size_t kScrollback = 10000;

// One step of a terminal's life: output, or a size change.
struct Step {
  std::string output;
  std::optional<TerminalSize> size;
};
Step out(std::string text) { return Step{std::move(text), std::nullopt}; }
Step size(std::uint16_t columns, std::uint16_t rows) { return Step{{}, TerminalSize{columns, rows}}; }

// `count` characters of a line that tell their columns apart.
std::string text_of(std::size_t count, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + (first - 'a' + i) % 26));
  return s;
}

// A line longer than the terminal is wide at first, then a carriage
// return and a mark: where the mark lands depends on the width.
std::string marked_line(std::size_t count, char first) { return text_of(count, first) + "\r#\r\n"; }

struct Case {
  const char* name;
  TerminalSize start;
  std::vector<Step> steps;
  std::size_t budget = ring::kDefaultBudget;
  std::optional<TerminalCursor> from;  // what the late desktop names
  bool gap = false;                    // its replay starts with a gap
};

std::vector<Step> many(std::size_t count, std::size_t length) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < count; ++i) steps.push_back(out(marked_line(length, static_cast<char>('a' + i % 26))));
  return steps;
}

std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string kPrompt = "user@host in /etc$ ";

std::vector<Case> cases() {
  return {
      // The shell redraws its command line from where it started: up as
      // many rows as the line took at the width it was typed at.
      {"a command line that wrapped, redrawn in place, then widened",
       {40, 6},
       {out("earlier output\r\n" + kPrompt + "korvale ask '" + text_of(70) + "'"),
        out("\x1b[2A\r\x1b[J" + kPrompt + "korvale ask '" + text_of(75) + "'"), out("\r\n"), size(80, 6),
        out(kPrompt + "echo done\r\ndone\r\n" + kPrompt)}},
      {"a progress line rewritten across a narrowing",
       {80, 6},
       {out("$ make\r\n"), out("building " + text_of(50)), out("\rlinking  " + text_of(50, 'k')), size(30, 6),
        out("\rdone     " + text_of(30, 'p') + "\r\n$ ")}},
      {"three widths and cursor addressing",
       {40, 8},
       {out("\x1b[2J\x1b[H" + text_of(55) + "\x1b[1;35H|\x1b[3;5Hthird\x1b[10G*"), size(60, 8),
        out("\r\n" + text_of(70, 'd') + "\r>"), size(30, 10), out("\x1b[1;3Htop\r\n" + text_of(45, 'm') + "\x1b[2D!")}},
      {"rows only, fewer then more",
       {50, 10},
       joined({many(12, 20), {size(50, 4), out("\x1b[2;1Hx"), size(50, 8), out("\r\n$ ")}})},
      {"a full-screen program on the alternate screen",
       {40, 6},
       {out(kPrompt + "vim " + text_of(30) + "\r#\r\n"), out("\x1b[?1049h\x1b[H\x1b[2J~\x1b[6;1Hstatus"), size(60, 8),
        out("\x1b[H\x1b[2J~\x1b[8;1Hstatus 60x8"), out("\x1b[?1049l" + kPrompt)}},
      {"eviction drops the size change its kept output was written at",
       {40, 6},
       joined({many(8, 30), {size(60, 6)}, many(20, 70), {size(80, 6), out("$ ")}}),
       1800,
       std::nullopt,
       true},
      {"a cursor from the service's earlier run",
       {40, 12},
       joined({many(3, 50), {size(60, 12)}, many(1, 70), {size(30, 12), out("$ ")}}),
       ring::kDefaultBudget,
       TerminalCursor{kEpoch - 1, 4},
       true},
  };
}

terminal::TerminalRecords live_batch(std::vector<TerminalRecord> records) {
  terminal::TerminalRecords batch;
  batch.terminal_id = 1;
  batch.epoch = kEpoch;
  batch.items = std::move(records);
  return batch;
}

TEST(ReplayScreen, AFreshScreenShowsWhatTheWholeStreamShowed) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Terminal::Setup setup;
    setup.id = 1;
    setup.peer_id = "w:c:1";
    setup.ring_budget = c.budget;
    setup.columns = c.start.columns;
    setup.rows = c.start.rows;
    Terminal shared(std::move(setup));  // no shared owner: fed on this thread

    // A desktop attached from the start lives through every record.
    Desk watched(1);
    watched.attach(shared, kEpoch);
    for (const Step& step : c.steps) {
      if (step.size) {
        ASSERT_TRUE(shared.resize(step.size->columns, step.size->rows));
      } else {
        shared.output({reinterpret_cast<const std::uint8_t*>(step.output.data()), step.output.size()});
      }
    }
    ASSERT_TRUE(watched.take_until([&](Desk& d) { return d.live.size() == shared.last_sequence(); }));
    auto lived = term::TerminalModel::with_scrollback(c.start.columns, c.start.rows, kScrollback);
    host_client::draw_records(lived, live_batch(watched.live));

    // A desktop started again makes its model at the terminal's size now
    // and takes the replay.
    Desk late(2);
    late.attach(shared, kEpoch, c.from);
    ASSERT_FALSE(late.replayed.empty());
    const auto& first = late.replayed.front().items.front();
    EXPECT_EQ(std::holds_alternative<terminal::event::Gap>(first.event), c.gap);
    const auto [columns, rows] = shared.size();
    auto replayed = term::TerminalModel::with_scrollback(columns, rows, kScrollback);
    for (const auto& message : late.replayed) host_client::draw_records(replayed, message);

    EXPECT_EQ(term::testing::screen_of(replayed), term::testing::screen_of(lived));
  }
}

}  // namespace
}  // namespace korvaled::terminals
