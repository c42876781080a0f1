#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/fd.h"

// Bytes from the kernel's random source, fit for tokens and keys.
namespace sys {

Result<std::vector<std::uint8_t>> random_bytes(size_t n);

// `n_bytes` random bytes as lower-case hexadecimal (2 * n_bytes characters).
Result<std::string> random_hex(size_t n_bytes);

}  // namespace sys
