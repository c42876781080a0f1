#pragma once

#include <nlohmann/json_fwd.hpp>

// json::Tree by name only, for headers that pass one along: the full
// library (tree.h) costs every file that includes it a second or more.
namespace json {

using Tree = nlohmann::ordered_json;

}  // namespace json
