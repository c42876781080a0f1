#pragma once

#include <cstdint>
#include <span>
#include <string>

// Overwrites a secret before its memory goes back, in a way the compiler
// cannot leave out as a dead store.
namespace crypto {

void wipe(std::string& secret);
void wipe(std::span<std::uint8_t> secret);

}  // namespace crypto
