#pragma once

#include <string>
#include <string_view>

namespace bridge_net {

// The file name of a layer's bridge socket: "w-", the first 16 bytes of the
// SHA-256 of workspace, a zero byte, canvas, ":" and layer as 32 lower-case
// hexadecimal digits, then ".sock" (39 characters). The same layer gives the
// same name wherever it is looked for.
std::string endpoint_name(std::string_view workspace, std::string_view canvas, std::string_view layer);

}  // namespace bridge_net
