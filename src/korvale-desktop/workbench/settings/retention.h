#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reading the two day counts typed into the usage statistics section.
namespace korvale_desktop::workbench::settings {

inline constexpr std::string_view kDaysRefused = "Days are whole numbers from 7 to 3650.";

// The text without white space at its ends as an unsigned 32-bit decimal:
// digits only after at most one leading "+". None for an empty text, a sign
// alone, a minus sign, anything else or a value past 4294967295.
std::optional<std::uint32_t> read_days(std::string_view text);

}  // namespace korvale_desktop::workbench::settings
