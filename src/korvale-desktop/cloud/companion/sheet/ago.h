#pragma once

#include <cstdint>
#include <string>

// How long ago a pairing was made, as its row says it: "just now" under a
// minute (and for a time ahead of the clock), "{n} min ago", "{n} h ago",
// then "{n} days ago" from one day on.
namespace korvale_desktop::cloud::companion {

std::string ago(uint64_t then_ms, uint64_t now_ms);
// The same against the wall clock.
std::string ago(uint64_t then_ms);

}  // namespace korvale_desktop::cloud::companion
