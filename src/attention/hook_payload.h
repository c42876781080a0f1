#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/tree.h"

// Reading what an agent's hook posted. Payloads come from the agents
// themselves and take any shape: a member that is missing or of another type
// gives no answer, never an error.
namespace attention {

// The JSON of a hook payload; text that is not valid JSON reads as null.
json::Tree parse_payload(std::string_view payload);

// The first member among `keys` that exists and is a string: that string
// when it is not empty, else nothing (a later key is not tried). Nothing for
// a value that is not an object.
std::optional<std::string> str_field(const json::Tree& value, std::initializer_list<std::string_view> keys);

// A Codex notification of Codex's own title-generating thread.
bool codex_title_thread(const json::Tree& value);

// A short reason for a permission request: "wants to run `make`", "wants to
// edit main.rs", "wants to use WebFetch"; nothing without a tool name.
std::optional<std::string> permission_reason(const json::Tree& payload);

}  // namespace attention
