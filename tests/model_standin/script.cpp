#include "script.h"

#include <cstddef>

namespace model_standin {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// A tool's output is quoted in the final answer up to this many bytes, so a
// command that prints a lot does not make a huge answer.
constexpr std::size_t kQuotedOutput = 4000;

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// The id of the task a prompt delivers: what follows "[korvale] Task " up
// to the next blank, as the bridge heads a task it pastes into a terminal.
std::optional<std::string_view> delivered_task(std::string_view prompt) {
  constexpr std::string_view kHead = "[korvale] Task ";
  const auto at = prompt.find(kHead);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = prompt.substr(at + kHead.size());
  const auto end = rest.find_first_of(kBlanks);
  rest = rest.substr(0, end);
  if (rest.empty()) return std::nullopt;
  return rest;
}

// "{task}" in the command, replaced by the delivered task's id: the model
// reads the id from the task it was given, as a real one would.
std::string with_task_id(std::string command, std::string_view prompt) {
  constexpr std::string_view kPlaceholder = "{task}";
  const auto task = delivered_task(prompt);
  if (!task) return command;
  for (auto at = command.find(kPlaceholder); at != std::string::npos; at = command.find(kPlaceholder, at + task->size())) {
    command.replace(at, kPlaceholder.size(), *task);
  }
  return command;
}

}  // namespace

std::optional<NamedCommand> named_command(std::string_view prompt) {
  constexpr std::string_view kMark = "run:";
  constexpr std::string_view kUnsandboxedMark = "run unsandboxed:";
  while (!prompt.empty()) {
    const auto end = prompt.find('\n');
    const auto line = trimmed(prompt.substr(0, end));
    for (const auto mark : {kMark, kUnsandboxedMark}) {
      if (!line.starts_with(mark)) continue;
      const auto command = trimmed(line.substr(mark.size()));
      if (!command.empty()) return NamedCommand{.command = std::string(command), .unsandboxed = mark == kUnsandboxedMark};
    }
    if (end == std::string_view::npos) break;
    prompt.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool asks_for_limit(std::string_view prompt) {
  while (!prompt.empty()) {
    const auto end = prompt.find('\n');
    if (trimmed(prompt.substr(0, end)) == "usage limit") return true;
    if (end == std::string_view::npos) break;
    prompt.remove_prefix(end + 1);
  }
  return false;
}

Reply answer(const Turn& turn, bool has_shell_tool) {
  if (turn.kind == Turn::Kind::kPrompt && asks_for_limit(turn.text)) {
    return Reply{.command = std::nullopt, .unsandboxed = false, .text = "", .limited = true};
  }
  if (turn.kind == Turn::Kind::kToolResult) {
    std::string output(trimmed(turn.text));
    if (output.size() > kQuotedOutput) output = output.substr(0, kQuotedOutput) + "…";
    if (output.empty()) return Reply{.command = std::nullopt, .unsandboxed = false, .text = "The command finished and printed nothing."};
    return Reply{.command = std::nullopt, .unsandboxed = false, .text = "The command finished. Its output:\n" + output};
  }
  if (auto named = named_command(turn.text); named && has_shell_tool) {
    return Reply{.command = with_task_id(std::move(named->command), turn.text), .unsandboxed = named->unsandboxed, .text = "Running the command."};
  }
  return Reply{.command = std::nullopt, .unsandboxed = false, .text = "Stand-in model here: nothing to run."};
}

}  // namespace model_standin
