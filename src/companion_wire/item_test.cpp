#include "companion_wire/item.h"

#include <gtest/gtest.h>

namespace companion_wire {
namespace {

TEST(QuestionItem, NamesTheQuestionAndReadsBackWhatAnAnswerNames) {
  EXPECT_EQ(item_of("w:c:7", std::string("1767225600000-9f3a2c1b-4")), "w:c:7#1767225600000-9f3a2c1b-4");
  EXPECT_EQ(item_of("w:c@fix:7", std::nullopt), "w:c@fix:7");

  struct Case {
    const char* item;
    std::optional<std::string> prompt;
    const char* named;
  };
  const Case cases[] = {
      {"w:c:7#q4", std::nullopt, "w:c:7#q4"},     // the item alone, as a phone echoes it
      {"w:c:7", std::string("q4"), "w:c:7#q4"},   // a state from before, with the question apart
      {"w:c:7#q4", std::string("q4"), "w:c:7#q4"},  // both, agreeing
      {"w:c:7#q4", std::string("q5"), "w:c:7#q4#q5"},  // disagreeing: no question anyone asked
      {"w:c:7", std::nullopt, "w:c:7"},           // the bare terminal
  };
  for (const Case& c : cases) EXPECT_EQ(named_item(c.item, c.prompt), c.named) << c.item;
}

TEST(QuestionItem, TellsTheTerminalAnItemBelongsTo) {
  EXPECT_TRUE(of_terminal("w:c:1#q", "w:c:1"));
  EXPECT_TRUE(of_terminal("w:c:1", "w:c:1"));
  EXPECT_FALSE(of_terminal("w:c:12#q", "w:c:1"));
  EXPECT_FALSE(of_terminal("w:c:12", "w:c:1"));
  EXPECT_FALSE(of_terminal("w:c:1#q", "w:c:12"));
  EXPECT_FALSE(of_terminal("", "w:c:1"));
}

}  // namespace
}  // namespace companion_wire
