#pragma once

#include <cstdint>
#include <optional>

#include "platform/json/document.h"

// JSON numbers that are not token counts (those are usage::num), read as
// leniently as every member of an agent's line: a value of another kind, or
// one out of range, reads as absent. Kept beside the count readers' rules:
// a number node only, never a string that looks like one.
namespace usage {

// Any JSON number as a 64-bit float (integers converted).
std::optional<double> number(const json::Document& doc, std::optional<json::NodeId> value);

// A JSON integer (no fraction, no exponent) within the signed 64-bit range.
std::optional<int64_t> signed_integer(const json::Document& doc, std::optional<json::NodeId> value);

}  // namespace usage
