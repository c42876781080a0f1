#include <algorithm>

#include "agents/arguments/first_match.h"
#include "agents/launch/launch.h"

namespace agents::launch {

std::vector<std::string> substitute(std::span<const std::string> templates, std::string_view id) {
  constexpr std::string_view kPlaceholder = "{id}";
  std::vector<std::string> out;
  out.reserve(templates.size());
  for (const std::string& element : templates) {
    std::string filled;
    size_t at = 0;
    // One pass over the template, so an id that reads "{id}" is put in as it is.
    for (size_t found; (found = element.find(kPlaceholder, at)) != std::string::npos;
         at = found + kPlaceholder.size()) {
      filled.append(element, at, found - at);
      filled += id;
    }
    filled.append(element, at);
    out.push_back(std::move(filled));
  }
  return out;
}

std::optional<LaunchError> validate_user_args(const manifest::Manifest& manifest,
                                              std::span<const std::string> arguments) {
  // Only the first argument can be a subcommand; the same word later is an
  // option's value or a prompt.
  if (!arguments.empty() && !arguments.front().starts_with('-')) {
    const std::vector<std::string>& blocked = manifest.blocked_subcommands;
    if (std::ranges::find(blocked, arguments.front()) != blocked.end()) {
      return LaunchError::not_interactive(manifest.program, arguments.front());
    }
  }
  const std::vector<std::string_view> reserved(manifest.reserved.begin(), manifest.reserved.end());
  if (auto argument = first_match(reserved, arguments)) return LaunchError::managed_argument(std::move(*argument));
  return std::nullopt;
}

}  // namespace agents::launch
