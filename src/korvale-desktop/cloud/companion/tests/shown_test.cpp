// Which question an answer naming none is taken for: what the states sent
// to the pairing showed since it last answered, judged by this desktop's
// clock, with the device's stamp only ever refusing.
#include "korvale-desktop/cloud/companion/shown.h"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include <fmt/format.h>

namespace korvale_desktop::cloud::companion {
namespace {

constexpr uint64_t kMargin = 3'000;
constexpr int64_t kUnheard = std::numeric_limits<int64_t>::min();

std::vector<companion_wire::NeedsYou> waiting(std::optional<std::string> question, std::string item = "c:1") {
  return {{.item = std::move(item), .kind = "approval", .prompt = std::move(question)}};
}

struct Show {
  std::vector<companion_wire::NeedsYou> needs_you;
  uint64_t at_ms;
};
struct Answer {};
using Step = std::variant<Show, Answer>;

TEST(ShownItems, AnAnswerNamingNoQuestionIsTakenOnlyForTheOneQuestionShownSinceTheLast) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Arrival arrival;
    std::expected<std::string, Unsure> taken;
    bool earlier_run = false;
  };
  const std::vector<Case> cases = {
      {"shown once, long enough", {Show{waiting("A"), 1'000}}, {4'500, 4'500, 0}, "A"},
      {"shown again unchanged: counted from the first",
       {Show{waiting("A"), 1'000}, Show{waiting("A"), 3'000}},
       {4'500, 4'500, 0},
       "A"},
      {"sent only as the answer came",
       {Show{waiting("A"), 1'000}},
       {3'900, 3'999, 0},
       std::unexpected(Unsure::TooSoon)},
      {"out for the margin exactly", {Show{waiting("A"), 1'000}}, {3'900, 4'000, 0}, "A"},
      {"came before it went out", {Show{waiting("A"), 10'000}}, {9'000, 9'500, 0}, std::unexpected(Unsure::TooSoon)},
      {"a relay swallowed the newer state",
       {Show{waiting("A"), 1'000}, Show{waiting("B"), 20'000}},
       {30'000, 30'000, 0},
       std::unexpected(Unsure::Several)},
      {"gone and back with another question",
       {Show{waiting("A"), 1'000}, Show{{}, 5'000}, Show{waiting("B"), 9'000}},
       {30'000, 30'000, 0},
       std::unexpected(Unsure::Several)},
      {"answered since, nothing shown after",
       {Show{waiting("A"), 1'000}, Answer{}},
       {30'000, 30'000, 0},
       std::unexpected(Unsure::NotShown)},
      {"answered, then shown the next",
       {Show{waiting("A"), 1'000}, Answer{}, Show{waiting("B"), 9'000}},
       {30'000, 30'000, 0},
       "B"},
      {"answered, then shown the same again",
       {Show{waiting("A"), 1'000}, Answer{}, Show{waiting("A"), 9'000}},
       {30'000, 30'000, 0},
       "A"},
      {"another item's question",
       {Show{waiting("A", "c:2"), 1'000}},
       {30'000, 30'000, 0},
       std::unexpected(Unsure::NotShown)},
      {"shown with no question first",
       {Show{waiting(std::nullopt), 1'000}, Show{waiting("A"), 2'000}},
       {30'000, 30'000, 0},
       "A"},
      // The stamp: made before the question went out, by the device's clock
      // as the frames it sent bound it.
      {"stamped before it went out",
       {Show{waiting("A"), 10'000}},
       {9'000, 20'000, 0},
       std::unexpected(Unsure::MadeBefore)},
      {"a clock 2 s fast, made before",
       {Show{waiting("A"), 10'000}},
       {11'000, 20'000, 2'000},
       std::unexpected(Unsure::MadeBefore)},
      {"a clock 2 s fast, made after", {Show{waiting("A"), 10'000}}, {13'000, 20'000, 2'000}, "A"},
      {"a clock 30 s fast decides nothing",
       {Show{waiting("A"), 10'000}, Show{waiting("B"), 15'000}},
       {44'000, 16'000, 30'000},
       std::unexpected(Unsure::Several)},
      {"a clock 4 s slow is not refused", {Show{waiting("A"), 10'000}}, {8'000, 15'000, -4'000}, "A"},
      {"a clock never heard refuses nothing", {Show{waiting("A"), 10'000}}, {0, 15'000, kUnheard}, "A"},
      // A run before this one may have shown anything.
      {"kept from an earlier run",
       {Show{waiting("A"), 1'000}},
       {30'000, 30'000, 0},
       std::unexpected(Unsure::Restarted),
       true},
      {"kept from an earlier run, answered since",
       {Show{waiting("A"), 1'000}, Answer{}, Show{waiting("A"), 5'000}},
       {30'000, 30'000, 0},
       "A",
       true},
  };
  for (const Case& c : cases) {
    ShownItems shown(c.earlier_run);
    for (const Step& step : c.steps) {
      if (const auto* show = std::get_if<Show>(&step)) {
        shown.showed(show->needs_you, show->at_ms);
      } else {
        shown.answered("c:1");
      }
    }
    EXPECT_EQ(shown.question_for("c:1", c.arrival, kMargin), c.taken) << c.name;
  }
}

TEST(ShownItems, KnowsWhichItemsAndQuestionsWereShownWithinItsBounds) {
  ShownItems shown;
  EXPECT_FALSE(shown.item_shown("c:1"));
  for (size_t k = 0; k < kAskedKept + 4; ++k) shown.showed(waiting(fmt::format("q{}", k)), 1'000 + k);
  EXPECT_TRUE(shown.item_shown("c:1"));
  EXPECT_EQ(shown.question_given("c:1", "q3"), std::nullopt) << "past the bound";
  EXPECT_EQ(shown.question_given("c:1", "q4"), true);
  EXPECT_EQ(shown.question_given("c:1", fmt::format("q{}", kAskedKept + 3)), true);
  EXPECT_EQ(shown.question_given("c:2", "q4"), false);
  EXPECT_EQ(ShownItems(/*earlier_run=*/true).question_given("c:2", "q4"), std::nullopt);
  shown.showed(waiting("q4"), 5'000);  // asked again: the newest again
  for (size_t k = 0; k < kAskedKept - 1; ++k) shown.showed(waiting(fmt::format("r{}", k)), 6'000 + k);
  EXPECT_EQ(shown.question_given("c:1", "q4"), true);

  // Past kItemsKept items, those shown longest ago go; one of them back is
  // unknown, as after a restart.
  for (size_t k = 0; k < kItemsKept + 10; ++k) shown.showed(waiting("A", fmt::format("m:{}", k)), 10'000 + k);
  EXPECT_FALSE(shown.item_shown("c:1"));
  EXPECT_TRUE(shown.item_shown(fmt::format("m:{}", kItemsKept + 9)));
  shown.showed(waiting("B"), 20'000);
  EXPECT_EQ(shown.question_for("c:1", {30'000, 30'000, 0}, kMargin), std::unexpected(Unsure::Restarted));
}

TEST(SenderClocks, KeepTheMostAStampRanAheadOverTenMinutesPerSender) {
  SenderClocks clocks;
  EXPECT_EQ(clocks.ahead_ms("phone"), kUnheard);
  clocks.heard("phone", 1'000'000 + 2'000, 1'000'000);  // 2 s ahead, or faster and late
  clocks.heard("phone", 1'010'000 - 500, 1'010'000);    // a frame held on the way
  EXPECT_EQ(clocks.ahead_ms("phone"), 2'000);
  clocks.heard("slow", 1'000'000 - 4'000, 1'000'100);
  EXPECT_EQ(clocks.ahead_ms("slow"), -4'100);
  EXPECT_EQ(clocks.ahead_ms("phone"), 2'000) << "each sender its own";
  // Ten minutes on, a clock set right lowers it.
  clocks.heard("phone", 1'700'000 + 100, 1'700'000);
  EXPECT_EQ(clocks.ahead_ms("phone"), 100);
  // A device naming ever new senders keeps the list bounded, the newest kept.
  for (int k = 0; k < 20; ++k) clocks.heard(fmt::format("s{}", k), 2'000'000, 2'000'000 + k);
  EXPECT_EQ(clocks.ahead_ms("s19"), -19);
  EXPECT_EQ(clocks.ahead_ms("phone"), kUnheard);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
