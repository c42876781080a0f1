#include "korvaled/bridges/told_notes.h"

#include <gtest/gtest.h>

namespace korvaled::bridges {
namespace {

using namespace std::chrono_literals;
using Clock = ToldNotes<std::string>::Clock;

constexpr std::string_view kClosed = "m2 can't be reached now";
constexpr std::string_view kSilent = "signed in to m2, but its Korvale service did not answer";

// What the bridge holds for m2 after each step: told at once, or held.
struct Step {
  int at_s;
  Note wanted;
  std::optional<Note> told;  // none: nothing told at this step
};

void run(const std::vector<Step>& steps) {
  ToldNotes<std::string> told;
  const auto start = Clock::now();
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "at " << step.at_s << " s, wanting " << step.wanted.value_or("(none)"));
    EXPECT_EQ(told.want("m2", step.wanted, start + std::chrono::seconds(step.at_s)), step.told);
  }
}

// Each change is told once; a note told within the last minute, a reason
// or none, is not told again when it comes back: what was told stands.
TEST(ToldNotes, AReasonThatComesBackWithinAMinuteIsNotToldAgain) {
  const std::string closed(kClosed), silent(kSilent);
  run({{0, closed, Note(closed)},
       {1, closed, std::nullopt},
       {3, silent, Note(silent)},
       {6, closed, std::nullopt},
       {9, silent, std::nullopt},
       {12, closed, std::nullopt},
       // A minute after it was told, it is news again.
       {61, closed, Note(closed)},
       {64, silent, Note(silent)}});
  // Cleared and back: the clear is told once, its second time held.
  run({{0, closed, Note(closed)},
       {5, std::nullopt, Note()},
       {8, closed, std::nullopt},
       {11, std::nullopt, std::nullopt},
       {70, closed, Note(closed)}});
}

// A note held back is told once its minute is over, if it is still the one
// wanted; the tick asks.
TEST(ToldNotes, AHeldNoteIsToldOnceItsMinuteIsOver) {
  ToldNotes<std::string> told;
  const auto start = Clock::now();
  const std::string closed(kClosed), silent(kSilent);
  ASSERT_TRUE(told.want("m2", closed, start));
  ASSERT_TRUE(told.want("m2", silent, start + 2s));
  EXPECT_FALSE(told.want("m2", closed, start + 4s));
  EXPECT_TRUE(told.due(start + 59s).empty());
  const auto due = told.due(start + 60s);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], (std::pair<std::string, Note>{"m2", closed}));
  EXPECT_TRUE(told.due(start + 61s).empty());
  // Flapping for ten minutes, a flip every three seconds: a few tellings a
  // minute at most.
  int tellings = 0;
  for (int s = 0; s < 600; s += 3) {
    const auto at = start + 120s + std::chrono::seconds(s);
    tellings += told.want("m2", (s / 3) % 2 ? closed : silent, at) ? 1 : 0;
    tellings += static_cast<int>(told.due(at).size());
  }
  EXPECT_LE(tellings, 2 * 10 + 2);
}

}  // namespace
}  // namespace korvaled::bridges
