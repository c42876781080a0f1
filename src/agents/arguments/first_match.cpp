/*
 * Reads the arguments in turn as a possible option name with its value and compares them with the
 * patterns. Both public functions search through first_index; codex_features_choice then splits
 * the matching argument again to learn whether its value stands apart.
 */
#include "agents/arguments/first_match.h"

namespace agents::launch {

namespace {

// The views point into the caller's arguments, which must outlive them.
struct Split {
  std::string_view name;
  std::optional<std::string_view> value;
  bool value_inside = false;  // the value is part of the argument itself
};

Split split(std::span<const std::string> arguments, size_t at) {
  const std::string_view arg = arguments[at];
  // A single dash with more text is a one-letter name and an attached value: "-cX" and "-c=X" both
  // give "-c" and "X". A bare "-c" falls through and takes the next argument as its value.
  if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
    std::string_view value = arg.substr(2);
    if (value.starts_with('=')) value.remove_prefix(1);
    return {arg.substr(0, 2), value, true};
  }
  if (arg.starts_with('-')) {
    if (const size_t eq = arg.find('=', 1); eq != std::string_view::npos) {
      return {arg.substr(0, eq), arg.substr(eq + 1), true};
    }
  }
  std::optional<std::string_view> next;
  if (at + 1 < arguments.size()) next = arguments[at + 1];
  return {arg, next, false};
}

bool matches(const Split& arg, std::string_view pattern) {
  const size_t space = pattern.find(' ');
  const std::string_view name = pattern.substr(0, space);
  if (arg.name != name) return false;
  if (space == std::string_view::npos) return true;
  // "-c features" asks for a value that begins with "features": "features.x=1" passes, "model=m"
  // does not.
  return arg.value && arg.value->starts_with(pattern.substr(space + 1));
}

std::optional<size_t> first_index(std::span<const std::string_view> patterns, std::span<const std::string> arguments) {
  // Arguments are the outer loop, so the earliest argument wins, not the earliest pattern.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Split arg = split(arguments, i);
    for (std::string_view pattern : patterns) {
      if (matches(arg, pattern)) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_match(std::span<const std::string_view> patterns,
                                       std::span<const std::string> arguments) {
  if (auto at = first_index(patterns, arguments)) return arguments[*at];
  return std::nullopt;
}

std::optional<std::string> codex_features_choice(std::span<const std::string> arguments) {
  static constexpr std::string_view kPatterns[] = {"-c features", "--config features"};
  const auto at = first_index(kPatterns, arguments);
  if (!at) return std::nullopt;
  if (split(arguments, *at).value_inside || *at + 1 == arguments.size()) return arguments[*at];
  return arguments[*at] + " " + arguments[*at + 1];
}

}  // namespace agents::launch
