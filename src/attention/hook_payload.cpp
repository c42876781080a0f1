/*
 * Turns the JSON text an agent's hook posted into short answers. `parse_payload` comes first and
 * gives a tree that may be null; the other functions take such a tree and check the type of each
 * member before they read it, so odd shapes end in an empty optional or in a plainer sentence.
 * `permission_reason` builds on `str_field` and picks its wording by the tool and its input.
 */
#include "attention/hook_payload.h"

#include <vector>

#include <fmt/format.h>

#include "attention/lines.h"

namespace attention {

namespace {

// Counts characters, not bytes; the ellipsis comes on top of them.
constexpr std::size_t kCommandChars = 60;

// File names named by the header lines of a patch.
std::vector<std::string> patched_files(std::string_view patch) {
  constexpr std::string_view kHeaders[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: "};
  std::vector<std::string> names;
  for (const auto line : lines(patch)) {
    for (const auto header : kHeaders) {
      // The header must start the line, so an indented one is not counted. "*** Update File:
      // src/main.rs" adds "main.rs".
      if (line.starts_with(header)) {
        names.emplace_back(file_name_of(trim(line.substr(header.size()))));
        break;
      }
    }
  }
  return names;
}

std::string command_summary(std::string_view command) {
  std::string_view first;
  for (const auto line : lines(command)) {
    if (!trim(line).empty()) {
      first = line;
      break;
    }
  }
  const std::string_view shown = first_chars(trim(first), kCommandChars);
  std::string text(shown);
  // Comparing with the whole trimmed command catches both kinds of cut, a long first line and
  // further lines after it. "first line\nsecond" gets the ellipsis; "\n\n  make  \n" does not.
  if (shown != trim(command)) text += "\u2026";
  return fmt::format("wants to run `{}`", text);
}

}  // namespace

json::Tree parse_payload(std::string_view payload) {
  auto tree = json::parse_tree(payload);
  return tree ? std::move(*tree) : json::Tree();
}

std::optional<std::string> str_field(const json::Tree& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (const auto key : keys) {
    const auto member = value.find(key);
    if (member == value.end() || !member->is_string()) continue;
    const auto& text = member->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

bool codex_title_thread(const json::Tree& value) {
  if (!value.is_object()) return false;
  const auto messages = value.find("input-messages");
  if (messages == value.end() || !messages->is_array() || messages->empty()) return false;
  const auto& first = messages->front();
  return first.is_string() &&
         first.get_ref<const std::string&>().starts_with("Generate a concise, single-line task title");
}

std::optional<std::string> permission_reason(const json::Tree& payload) {
  const auto tool = str_field(payload, {"tool_name"});
  if (!tool) return std::nullopt;
  // Stands in for a missing tool_input, so the lookups below need no check of their own.
  static const json::Tree kNull;
  const json::Tree* input = &kNull;
  if (payload.is_object()) {
    if (const auto found = payload.find("tool_input"); found != payload.end()) input = &*found;
  }
  const auto command = str_field(*input, {"command"});
  if (*tool == "apply_patch") {
    const auto names = patched_files(command.value_or(""));
    if (names.empty()) return "wants to use " + *tool;
    if (names.size() == 1) return "wants to edit " + names.front();
    return fmt::format("wants to edit {} and {} more", names.front(), names.size() - 1);
  }
  // Tested before the command, so an input that has both is told as an edit.
  if (const auto path = str_field(*input, {"file_path"})) {
    return "wants to edit " + std::string(file_name_of(trim(*path)));
  }
  if (command) return command_summary(*command);
  return "wants to use " + *tool;
}

}  // namespace attention
