// An agent's extra command-line arguments as one line of text and back.
// The reading has no escape character: white space outside quotes ends an
// argument, a single or a double quote opens a stretch that the same quote
// closes, and an empty quoted stretch is an empty argument. The showing is
// made for that reading, so that a sheet saved unchanged gives back exactly
// the stored arguments, empty ones and ones holding both quotes included.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvale_desktop::canvas::agent_sheet {

// One space between arguments. A plain argument (not empty, no white
// space, no quote) as it is; one without a double quote between double
// quotes; one with a double quote but no single quote between single
// quotes; one with both as adjacent stretches, each quote character inside
// the other kind of quotes.
std::string show_arguments(std::span<const std::string> arguments);

// The arguments the text stands for; a quote never closed runs to the end.
std::vector<std::string> read_arguments(std::string_view text);

}  // namespace korvale_desktop::canvas::agent_sheet
