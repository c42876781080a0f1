// What a terminal node says when its machine found no such program to run
// (the host told it: missing_program on the wire): which program, where,
// and what to do about it.
//
//   view.advance(missing_program_words("claude", hub.service_host()));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvale_desktop::machines::terminal_hub {

// The sentences the terminal shows; `host`: the machine's name, none for
// this computer.
std::string missing_program_words(std::string_view program, const std::optional<std::string>& host);
// The node's status line: "Not started: no claude on devbox".
std::string missing_program_status(std::string_view program, const std::optional<std::string>& host);

}  // namespace korvale_desktop::machines::terminal_hub
