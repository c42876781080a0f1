/*
 * Feeds raw JSON through `parse_payload` into the readers of hook payloads and checks their
 * answers, mostly at the edges: wrong types, empty values, broken JSON and texts that have to be
 * cut.
 */
#include "attention/hook_payload.h"

#include <gtest/gtest.h>

namespace attention {
namespace {

// Goes from text to reason in one step, so the table also covers payloads that parse to something
// other than an object.
std::optional<std::string> reason_of(std::string_view payload) { return permission_reason(parse_payload(payload)); }

TEST(AttentionHookPayload, StrFieldTakesTheFirstStringMember) {
  const auto value = parse_payload(R"({"a":1,"b":"","c":"x"})");
  EXPECT_EQ(str_field(value, {"a", "c"}), "x");           // a is no string: go on
  EXPECT_EQ(str_field(value, {"b", "c"}), std::nullopt);  // b is empty: stop
  EXPECT_EQ(str_field(value, {"z"}), std::nullopt);
  // An array is not searched, so "0" does not act as an index.
  EXPECT_EQ(str_field(parse_payload(R"(["x"])"), {"0"}), std::nullopt);
  // Broken JSON parses to null, which has no members to look in.
  EXPECT_EQ(str_field(parse_payload("not json"), {"a"}), std::nullopt);
}

TEST(AttentionHookPayload, CodexTitleThread) {
  EXPECT_TRUE(
      codex_title_thread(parse_payload(R"({"input-messages":["Generate a concise, single-line task title for: x"]})")));
  EXPECT_FALSE(codex_title_thread(parse_payload(R"({"input-messages":["fix the tests"]})")));
  EXPECT_FALSE(codex_title_thread(parse_payload(R"({"input-messages":[]})")));
  // The first message must be a string; a number there is no title request and no error.
  EXPECT_FALSE(codex_title_thread(parse_payload(R"({"input-messages":[1]})")));
}

TEST(AttentionHookPayload, PermissionReasons) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"tool_name":"Bash","tool_input":{"command":"rm -rf build"}})", "wants to run `rm -rf build`"},
      {R"({"tool_name":"Bash","tool_input":{"command":"first line\nsecond"}})", "wants to run `first line\u2026`"},
      {R"({"tool_name":"Bash","tool_input":{"command":"\n\n  make  \n"}})", "wants to run `make`"},
      {R"({"tool_name":"Bash","tool_input":{"command":")" + std::string(70, 'x') + R"("}})",
       "wants to run `" + std::string(60, 'x') + "\u2026`"},
      {R"({"tool_name":"Edit","tool_input":{"file_path":" /src/lib/a.rs "}})", "wants to edit a.rs"},
      {R"({"tool_name":"Write","tool_input":{"file_path":"C:\\work\\b.txt"}})", "wants to edit b.txt"},
      {R"({"tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Update File: src/main.rs\n*** Add File: b.rs\n*** Delete File: c/d.rs\n"}})",
       "wants to edit main.rs and 2 more"},
      {R"({"tool_name":"apply_patch","tool_input":{"command":"*** Add File: only.rs"}})", "wants to edit only.rs"},
      {R"({"tool_name":"apply_patch","tool_input":{}})", "wants to use apply_patch"},
      {R"({"tool_name":"WebFetch","tool_input":{"url":"https://example.org"}})", "wants to use WebFetch"},
      {R"({"tool_name":"WebFetch"})", "wants to use WebFetch"},
      {R"({"message":"needs permission"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& [payload, expected] : cases) EXPECT_EQ(reason_of(payload), expected) << payload;
}

}  // namespace
}  // namespace attention
