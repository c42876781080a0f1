#pragma once

#include <algorithm>
#include <cstdint>

// Token counts of one model call, or of a sum of calls. Plain values; every
// operation takes and returns copies.
namespace usage {

struct Tokens {
  uint64_t input = 0;        // prompt tokens neither read from nor written to the cache
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;  // all cache lifetimes together
  uint64_t reasoning = 0;    // as the agent reports it; some agents count it in output too

  // What the call cost in tokens. Reasoning stays out: where an agent
  // reports it apart it is already inside output, elsewhere it is a detail.
  uint64_t total() const { return input + output + cache_read + cache_write; }

  static Tokens max(const Tokens& a, const Tokens& b) {
    return {std::max(a.input, b.input), std::max(a.output, b.output), std::max(a.cache_read, b.cache_read),
            std::max(a.cache_write, b.cache_write), std::max(a.reasoning, b.reasoning)};
  }

  // newer - earlier per field, 0 where the newer is not greater: a field
  // that went down never lowers the others.
  static Tokens since(const Tokens& newer, const Tokens& earlier) {
    auto sub = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    return {sub(newer.input, earlier.input), sub(newer.output, earlier.output),
            sub(newer.cache_read, earlier.cache_read), sub(newer.cache_write, earlier.cache_write),
            sub(newer.reasoning, earlier.reasoning)};
  }

  static Tokens add(const Tokens& a, const Tokens& b) {
    return {a.input + b.input, a.output + b.output, a.cache_read + b.cache_read, a.cache_write + b.cache_write,
            a.reasoning + b.reasoning};
  }

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

}  // namespace usage
