#pragma once

#include <string>
#include <string_view>

#include "platform/text/utf8.h"

// The text helpers the wire's rules use: the text layer's (white space,
// characters rather than bytes, control characters), and the code names
// shown in diagnostics.
namespace bridge_wire::text {

using ::text::char_count;
using ::text::decode;
using ::text::Decoded;
using ::text::first_chars;
using ::text::has_control;
using ::text::is_space;
using ::text::kInvalid;
using ::text::trim;

// "send_task" -> "SendTask": how kinds and enumeration values are named in
// diagnostics and in some reader messages.
std::string code_name(std::string_view snake);

}  // namespace bridge_wire::text
