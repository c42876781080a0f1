/*
 * Turns a text into its revision string by hashing it byte by byte.
 */
#include "bridge_wire/limits.h"

#include <fmt/format.h>

namespace bridge_wire::limits {

std::string note_revision(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  // Unsigned, so a byte from 0x80 up is not sign-extended into the hash's upper bits.
  for (unsigned char b : text) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("fnv1a-{:016x}", h);
}

}  // namespace bridge_wire::limits
