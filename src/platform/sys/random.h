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

// How a UUID is written: lower-case hexadecimal in the groups 8-4-4-4-12
// (workspace and session ids, the desktop's id), or as 32 digits in a row
// (leases, runtime tokens).
enum class UuidForm { Grouped, Digits };

// 128 bits from the kernel's random source as a version 4, variant 1 UUID.
Result<std::string> random_uuid(UuidForm form);

}  // namespace sys
