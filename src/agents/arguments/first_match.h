#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Finding an option among a user's arguments however it was typed: "-cX",
// "--name=value" or "--name value".
//
//   first_match({"-c features", "--config features"}, args)  // the first feature override, or none
namespace agents::launch {

// The first argument that matches a pattern. A pattern is a name, or a name,
// a space and a prefix the option's value must begin with. Every argument
// is tried in its turn, also one that served as the previous one's value.
std::optional<std::string> first_match(std::span<const std::string_view> patterns,
                                       std::span<const std::string> arguments);

// The first argument that overrides Codex features, as typed: with its
// value joined by one space when the value is the next argument.
std::optional<std::string> codex_features_choice(std::span<const std::string> arguments);

}  // namespace agents::launch
