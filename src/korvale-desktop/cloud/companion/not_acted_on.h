#pragma once

#include <cstdint>
#include <string>

#include "companion_client/seal.h"

// What a device is told of its approve, deny or prompt when the desktop did
// not act on it, in words the device shows as they stand.
namespace korvale_desktop::cloud::companion {

// The replay window that would hold the frame could not be saved.
std::string not_saved(const std::string& why);
// The replay window refused the frame holding `message`: stamped `at_ms` by
// the device's clock, it came at `received_ms` by this desktop's, from a
// device that gave its name (`named`) or not.
std::string not_taken(const companion_client::seal::SealError& error, uint64_t at_ms, uint64_t received_ms,
                      const companion_wire::Message& message, bool named);

// "40 s", "4 min 30 s", "12 min": a span of milliseconds, rounded to seconds.
std::string span_words(uint64_t ms);

}  // namespace korvale_desktop::cloud::companion
