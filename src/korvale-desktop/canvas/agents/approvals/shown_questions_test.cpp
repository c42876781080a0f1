// What the desk's frames showed of a question, and what a press finds:
// drawings as programs make them, frame by frame.
#include "korvale-desktop/canvas/agents/approvals/shown_questions.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvale_desktop::canvas::agents::approvals {
namespace {

using namespace std::chrono_literals;
using Clock = ShownQuestions::Clock;
using Key = std::optional<std::string>;

const model::NodeId kNode{7};

// The frames of one node: what each asked, at which output record and time.
struct Frame {
  std::chrono::milliseconds at;
  std::uint64_t screen_at;
  Key key;
};

struct Press {
  std::chrono::milliseconds at;        // when it was pressed
  std::chrono::milliseconds judged;    // when it is judged
  std::uint64_t screen_at;             // the output its screen holds then
  Key key;                             // what that screen asks
  Read read;
};

TEST(ShownQuestions, APressFindsWhatStoodInTheFramesAndWaitsOutADrawing) {
  const Key q1 = "q1", q2 = "q2", none;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    Press press;
  };
  const Case cases[] = {
      {"stood long enough", {{0ms, 1, q1}}, {300ms, 300ms, 1, q1, Read::Stood}},
      {"not long enough", {{0ms, 1, q1}}, {299ms, 299ms, 1, q1, Read::Unread}},
      // Redrawn in pieces, a half-drawn frame between: it stands on.
      {"redrawn in place", {{0ms, 1, q1}, {400ms, 2, none}, {430ms, 3, q1}}, {450ms, 450ms, 3, q1, Read::Stood}},
      // Pressed as a half-drawn frame shows: judged once it settled.
      {"pressed mid-drawing", {{0ms, 1, q1}, {400ms, 2, none}}, {410ms, 410ms, 2, none, Read::Drawing}},
      {"pressed mid-drawing, the same drawn again", {{0ms, 1, q1}, {400ms, 2, none}, {440ms, 3, q1}},
       {410ms, 460ms, 3, q1, Read::Stood}},
      // Another question drawn just before the press.
      {"another drawn 50 ms before", {{0ms, 1, q1}, {1'000ms, 2, q2}}, {1'050ms, 1'050ms, 2, q2, Read::Drawing}},
      {"another drawn 50 ms before, settled", {{0ms, 1, q1}, {1'000ms, 2, q2}}, {1'050ms, 1'200ms, 2, q2, Read::Unread}},
      {"another, read", {{0ms, 1, q1}, {1'000ms, 2, q2}}, {1'300ms, 1'300ms, 2, q2, Read::Stood}},
      // Output no frame showed yet: the same question, or another.
      {"unseen output, the same question", {{0ms, 1, q1}}, {500ms, 500ms, 2, q1, Read::Stood}},
      {"unseen output, another question", {{0ms, 1, q1}}, {500ms, 500ms, 2, q2, Read::Drawing}},
      {"a drawing that never settles", {{0ms, 1, q1}, {400ms, 2, none}}, {410ms, 410ms + kHoldPress, 9, q2, Read::Unread}},
      {"never shown", {}, {500ms, 500ms, 1, q1, Read::Unread}},
  };
  for (const auto& c : cases) {
    ShownQuestions shown;
    const auto t0 = Clock::now();
    for (const auto& f : c.frames) {
      shown.saw(kNode, f.screen_at, [&] { return f.key; }, t0 + f.at);
    }
    const auto& p = c.press;
    EXPECT_EQ(shown.judge(kNode, p.key, p.screen_at, t0 + p.at, t0 + p.judged), p.read) << c.name;
  }
}

// The frames ask for the screen's question only when its output changed.
TEST(ShownQuestions, AFrameOfTheSameOutputReadsNothing) {
  ShownQuestions shown;
  int reads = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    shown.saw(kNode, 4, [&] { return ++reads, Key("q"); }, t0 + i * 100ms);
  }
  EXPECT_EQ(reads, 1);
  shown.forget_unless([](model::NodeId) { return false; });
  EXPECT_EQ(shown.judge(kNode, "q", 4, t0 + 1s, t0 + 1s), Read::Unread) << "forgotten";
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::approvals
