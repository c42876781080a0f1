#include "script.h"

#include <cstddef>

namespace model_standin {
namespace {

constexpr std::string_view kBlanks = " \t\r";
// A tool's output is quoted in the final answer up to this many bytes, so a
// command that prints a lot does not make a huge answer.
constexpr std::size_t kQuotedOutput = 4000;

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> named_command(std::string_view prompt) {
  constexpr std::string_view kMark = "run:";
  while (!prompt.empty()) {
    const auto end = prompt.find('\n');
    const auto line = trimmed(prompt.substr(0, end));
    if (line.starts_with(kMark)) {
      const auto command = trimmed(line.substr(kMark.size()));
      if (!command.empty()) return std::string(command);
    }
    if (end == std::string_view::npos) break;
    prompt.remove_prefix(end + 1);
  }
  return std::nullopt;
}

Reply answer(const Turn& turn, bool has_shell_tool) {
  if (turn.kind == Turn::Kind::kToolResult) {
    std::string output(trimmed(turn.text));
    if (output.size() > kQuotedOutput) output = output.substr(0, kQuotedOutput) + "…";
    if (output.empty()) return Reply{.command = std::nullopt, .text = "The command finished and printed nothing."};
    return Reply{.command = std::nullopt, .text = "The command finished. Its output:\n" + output};
  }
  if (auto command = named_command(turn.text); command && has_shell_tool) {
    return Reply{.command = std::move(command), .text = "Running the command."};
  }
  return Reply{.command = std::nullopt, .text = "Stand-in model here: nothing to run."};
}

}  // namespace model_standin
