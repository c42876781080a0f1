#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small text helpers the wire's rules need: Unicode white space, counting
// characters rather than bytes, and the code names shown in diagnostics.
namespace bridge_wire::text {

// One code point decoded from UTF-8. A byte that starts no valid sequence
// counts as one character of its own (code point kInvalid), so every text,
// valid or not, is walked to its end.
inline constexpr uint32_t kInvalid = 0xFFFFFFFF;
struct Decoded {
  uint32_t code_point;
  size_t length;  // bytes taken, at least 1
};
Decoded decode(std::string_view s, size_t at);

// The Unicode White_Space property.
bool is_space(uint32_t code_point);

// The text without white space at either end, at its start, at its end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Characters (code points), not bytes.
size_t char_count(std::string_view s);

// The text's first `n` characters.
std::string_view first_chars(std::string_view s, size_t n);

// True when the text holds a control character (U+0000-001F, U+007F-009F).
bool has_control(std::string_view s);

// "send_task" -> "SendTask": how kinds and enumeration values are named in
// diagnostics and in some reader messages.
std::string code_name(std::string_view snake);

}  // namespace bridge_wire::text
