#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Prompts the bridge pastes into agents: a delivered task begins
// "[korvale] Task <id> from <sender>", a result notice
// "[korvale] Result for Task <id> ...", and every other bridge message
// "[korvale] ". The usage statistics tell a person's prompt from these,
// also when the program reports the paste inside a tag of its own.
namespace attention {

namespace prompt {
struct Task {
  std::string task_id;
  friend bool operator==(const Task&, const Task&) = default;
};
// A result notice or another bridge message; the task id when it names a
// valid one.
struct Result {
  std::optional<std::string> task_id;
  friend bool operator==(const Result&, const Result&) = default;
};
}  // namespace prompt

using PromptKind = std::variant<prompt::Task, prompt::Result>;

// The text itself when the whole of it is a bridge task id:
// "task-" <hex digits> "-" <decimal digits>.
std::optional<std::string_view> task_id(std::string_view text);

// What kind of bridge text a submitted prompt is; nothing for a person's own.
std::optional<PromptKind> prompt_kind(std::string_view prompt);

}  // namespace attention
