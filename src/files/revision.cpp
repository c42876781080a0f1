/*
 * Builds both kinds of revision tag: a hash that can be fed piece by piece, and a size joined to a
 * time in nanoseconds.
 */
#include "files/revision.h"

#include <algorithm>
#include <cstdio>

namespace files {

void RevisionHasher::add(std::string_view bytes) {
  // As signed char, bytes from 0x80 up would be sign-extended and disturb the hash's upper bits.
  for (unsigned char c : bytes) {
    hash_ ^= c;
    hash_ *= 0x100000001b3ULL;
  }
}

std::string RevisionHasher::tag() const {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash_));
  return "fnv1a-" + std::string(buffer);
}

std::string revision(std::string_view bytes) {
  RevisionHasher hasher;
  hasher.add(bytes);
  return hasher.tag();
}

std::string byte_revision(uint64_t size, int64_t mtime_sec, int64_t mtime_nsec) {
  unsigned __int128 ns = 0;
  if (mtime_sec >= 0 && mtime_nsec >= 0 && mtime_nsec < 1'000'000'000) {
    ns = static_cast<unsigned __int128>(mtime_sec) * 1'000'000'000u + static_cast<unsigned __int128>(mtime_nsec);
  }
  std::string digits;
  // Runs at least once, so 0 gives "0"; digits come out last first.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(ns % 10)));
    ns /= 10;
  } while (ns != 0);
  std::reverse(digits.begin(), digits.end());
  return std::to_string(size) + "-" + digits;
}

}  // namespace files
