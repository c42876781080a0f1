#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The numbers of a version's run of digits and dots ("2.1.63" gives 2, 1,
// 63), which version comparison orders.
namespace agents::version {

// Split at ".", empty pieces dropped, each an unsigned 32-bit decimal; a
// piece that is no such number makes the whole run unreadable (none).
std::optional<std::vector<std::uint32_t>> numbers(std::string_view run);

}  // namespace agents::version
