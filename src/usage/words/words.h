#pragma once

#include <string>
#include <string_view>

// The free words agents write, narrowed to the small sets the statistics
// keep. Each gives back its input when it is an accepted word (exact,
// case-sensitive, untrimmed), else "other". Apply only to a present value.
namespace usage::words {

std::string stop_reason(std::string_view word);
std::string service_tier(std::string_view word);
std::string speed(std::string_view word);
// Also accepts the empty text, returned as it is.
std::string region(std::string_view word);
// 1 to 32 bytes, a digit first, then only lower-case ASCII letters, digits,
// ".", "-" and "+".
std::string version(std::string_view word);

}  // namespace usage::words
