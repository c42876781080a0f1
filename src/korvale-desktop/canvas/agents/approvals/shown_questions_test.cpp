// What the desk's frames showed of a question the host read, and what a
// press finds: drawings as programs make them, frame by frame.
#include "korvale-desktop/canvas/agents/approvals/shown_questions.h"

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

namespace korvale_desktop::canvas::agents::approvals {
namespace {

using namespace std::chrono_literals;
using Clock = ShownQuestions::Clock;
using Rows = ShownQuestions::Rows;
namespace hwa = host_wire::attention;

const model::NodeId kNode{7};

// A question the host read: its rows from row 1 on, with the cells that
// move by themselves.
hwa::Asked asked(std::vector<std::string> rows, std::vector<hwa::LiveCells> live = {}) {
  hwa::Asked a;
  for (std::size_t i = 0; i < rows.size(); ++i) a.rows.push_back({static_cast<std::uint16_t>(i + 1), rows[i]});
  a.live = std::move(live);
  return a;
}
// A screen: a line of history, then these rows.
Rows screen(std::vector<std::string> rows) {
  rows.insert(rows.begin(), "$ ./deploy");
  return rows;
}

const Rows kStaging = screen({"About to run: rm -rf /srv/staging", "", "Proceed? (y/n)"});
const Rows kProduction = screen({"About to run: rm -rf /srv/production", "", "Proceed? (y/n)"});
const Rows kHalf = screen({"About to run:"});
const hwa::Asked kAskedStaging = asked({"About to run: rm -rf /srv/staging", "", "Proceed? (y/n)"});
const hwa::Asked kAskedProduction = asked({"About to run: rm -rf /srv/production", "", "Proceed? (y/n)"});

Rows counting(int seconds) { return screen({fmt::format("Auto-deny in {} s", seconds), "Proceed? (y/n)"}); }
// The counter's figure moves by itself, as the host learned.
const hwa::Asked kCounter = asked({"Auto-deny in 16 s", "Proceed? (y/n)"}, {{.row = 1, .from = 13, .to = 14}});

// The frames of one node: what each showed, at which output record and time.
struct Frame {
  std::chrono::milliseconds at;
  std::uint64_t screen_at;
  Rows rows;
};

struct Press {
  std::chrono::milliseconds at;      // when it was pressed
  std::chrono::milliseconds judged;  // when it is judged
  Rows rows;                         // what the screen shows then
  hwa::Asked asked;                  // what the host read
  Read read;
};

TEST(ShownQuestions, APressFindsWhatStoodInTheFramesAndWaitsOutADrawing) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    Press press;
  };
  const Case cases[] = {
      {"stood long enough", {{0ms, 1, kStaging}}, {300ms, 300ms, kStaging, kAskedStaging, Read::Stood}},
      {"not long enough", {{0ms, 1, kStaging}}, {299ms, 299ms, kStaging, kAskedStaging, Read::Unread}},
      // Redrawn in pieces, a half-drawn frame between: it stands on.
      {"redrawn in place",
       {{0ms, 1, kStaging}, {400ms, 2, kHalf}, {430ms, 3, kStaging}},
       {450ms, 450ms, kStaging, kAskedStaging, Read::Stood}},
      // Pressed as a half-drawn frame shows: judged once it settled.
      {"pressed mid-drawing",
       {{0ms, 1, kStaging}, {400ms, 2, kHalf}},
       {410ms, 410ms, kHalf, kAskedStaging, Read::Drawing}},
      {"pressed mid-drawing, the same drawn again",
       {{0ms, 1, kStaging}, {400ms, 2, kHalf}, {440ms, 3, kStaging}},
       {410ms, 460ms, kStaging, kAskedStaging, Read::Stood}},
      // The command's row rewritten just before the press: the host has
      // read it, or not yet, or never does.
      {"rewritten 100 ms before, read",
       {{0ms, 1, kStaging}, {1'000ms, 2, kProduction}},
       {1'100ms, 1'100ms, kProduction, kAskedProduction, Read::Unread}},
      {"rewritten 100 ms before, not read yet",
       {{0ms, 1, kStaging}, {1'000ms, 2, kProduction}},
       {1'100ms, 1'100ms, kProduction, kAskedStaging, Read::Drawing}},
      {"rewritten, never read again",
       {{0ms, 1, kStaging}, {1'000ms, 2, kProduction}},
       {1'100ms, 1'100ms + kHoldPress, kProduction, kAskedStaging, Read::Unread}},
      {"rewritten, read and stood", {{0ms, 1, kStaging}, {1'000ms, 2, kProduction}},
       {1'600ms, 1'600ms, kProduction, kAskedProduction, Read::Stood}},
      // Output no frame showed yet: the same question, or another.
      {"unseen output, the same question", {{0ms, 1, kStaging}}, {500ms, 500ms, kStaging, kAskedStaging, Read::Stood}},
      {"unseen output, another question",
       {{0ms, 1, kStaging}},
       {500ms, 500ms, kProduction, kAskedStaging, Read::Drawing}},
      {"never shown", {}, {500ms, 500ms, kStaging, kAskedStaging, Read::Unread}},
      // A counter ticking in it: it stands while only the counter moves,
      // and not while the desk does not know it moves.
      {"a counter ticking",
       {{0ms, 1, counting(16)}, {1'000ms, 2, counting(15)}, {2'000ms, 3, counting(14)}},
       {2'100ms, 2'100ms, counting(14), kCounter, Read::Stood}},
      {"a counter not known to move",
       {{0ms, 1, counting(16)}, {1'000ms, 2, counting(15)}, {2'000ms, 3, counting(14)}},
       {2'100ms, 2'100ms, counting(14), asked({"Auto-deny in 14 s", "Proceed? (y/n)"}), Read::Unread}},
      // A desk whose screen kept more history above the question.
      {"a row lower than the host read it",
       {{0ms, 1, [] { Rows r = kStaging; r.insert(r.begin(), "older"); return r; }()}},
       {500ms, 500ms, [] { Rows r = kStaging; r.insert(r.begin(), "older"); return r; }(), kAskedStaging,
        Read::Stood}},
  };
  for (const auto& c : cases) {
    ShownQuestions shown;
    const auto t0 = Clock::now();
    for (const auto& f : c.frames) {
      shown.saw(kNode, f.screen_at, [&] { return f.rows; }, t0 + f.at);
    }
    const auto& p = c.press;
    EXPECT_EQ(shown.judge(kNode, p.asked, p.rows, t0 + p.at, t0 + p.judged), p.read) << c.name;
  }
}

// The frames read the screen's rows only when its output changed.
TEST(ShownQuestions, AFrameOfTheSameOutputReadsNothing) {
  ShownQuestions shown;
  int reads = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    shown.saw(kNode, 4, [&] { return ++reads, kStaging; }, t0 + i * 100ms);
  }
  EXPECT_EQ(reads, 1);
  shown.forget_unless([](model::NodeId) { return false; });
  EXPECT_EQ(shown.judge(kNode, kAskedStaging, kStaging, t0 + 1s, t0 + 1s), Read::Unread) << "forgotten";
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::approvals
