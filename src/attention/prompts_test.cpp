#include "attention/prompts.h"

#include <gtest/gtest.h>

namespace attention {
namespace {

TEST(AttentionPrompts, TaskIds) {
  EXPECT_EQ(task_id("task-3fa9c-12"), "task-3fa9c-12");
  EXPECT_EQ(task_id("task-ABC-0"), "task-ABC-0");
  for (const auto bad : {"task--12", "task-abc-", "task-abc-12x", "Task-abc-12", "task-xyz-1", "task-abc", ""}) {
    EXPECT_EQ(task_id(bad), std::nullopt) << bad;
  }
}

TEST(AttentionPrompts, PromptKinds) {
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
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(prompt_kind(text), expected) << text;
}

}  // namespace
}  // namespace attention
