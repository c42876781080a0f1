/*
 * Pins down which texts pass as task ids and how prompts sort into tasks, results and a person's
 * own, bare or inside a paste tag. Kinds are compared whole, so a wrong id fails as much as a
 * wrong kind.
 */
#include "attention/prompts.h"

#include <gtest/gtest.h>

namespace attention {
namespace {

TEST(AttentionPrompts, TaskIds) {
  EXPECT_EQ(task_id("task-3fa9c-12"), "task-3fa9c-12");
  EXPECT_EQ(task_id("task-ABC-0"), "task-ABC-0");
  // Each breaks the form in its own way: no hex digits, no counter, a trailing letter, a capital
  // prefix, letters beyond f, no second dash, nothing at all.
  for (const auto bad : {"task--12", "task-abc-", "task-abc-12x", "Task-abc-12", "task-xyz-1", "task-abc", ""}) {
    EXPECT_EQ(task_id(bad), std::nullopt) << bad;
  }
}

TEST(AttentionPrompts, PromptKinds) {
  // The near misses matter most: without the space after the bracket the text is a person's, and
  // so is a tag that follows other words, since matching starts at the beginning.
  const std::pair<std::string_view, std::optional<PromptKind>> cases[] = {
      {"  [korvale] Task task-ab12-3 from reviewer: fix it", prompt::Task{"task-ab12-3"}},
      {"[korvale] Task nope from x", prompt::Result{}},
      {"[korvale] Task task-ab12-3 without a sender", prompt::Result{}},
      {"[korvale] Result for Task task-ab12-3: done", prompt::Result{"task-ab12-3"}},
      {"[korvale] Result for Task task-ab12-3", prompt::Result{"task-ab12-3"}},
      {"[korvale] Result for Task bogus done", prompt::Result{}},
      {"\u3000[korvale] note changed", prompt::Result{}},
      {"hello", std::nullopt},
      {"[korvale]Task task-1-1 from x", std::nullopt},
      // As Claude Code 2.1.358 reports a task the bridge pasted.
      {"\n\n<pasted_content id=\"e20b\">\n[korvale] Task task-1a2d999aee2-1 from A:\n\nrun: it\n"
       "</pasted_content id=\"e20b\">\n",
       prompt::Task{"task-1a2d999aee2-1"}},
      {"<pasted_content id=\"e2\">\n[korvale] Result for Task task-ab12-3: done\n</pasted_content id=\"e2\">",
       prompt::Result{"task-ab12-3"}},
      {"<pasted_content id=\"e3\">\nplease look at this\n</pasted_content id=\"e3\">", std::nullopt},
      {"look: <pasted_content id=\"e4\">\n[korvale] Task task-1-1 from x\n</pasted_content id=\"e4\">",
       std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(prompt_kind(text), expected) << text;
}

}  // namespace
}  // namespace attention
