/*
 * Writes durations as text: compact_duration keeps the value exact to the nanosecond,
 * whole_duration cuts it to whole units. Both show a negative duration as zero.
 */
#include "host_client/duration_text.h"

#include <fmt/format.h>

namespace host_client {

namespace {

// "{whole}.{fraction}" with the fraction's trailing zeros dropped.
std::string decimal(long long whole, long long fraction, int digits, std::string_view unit) {
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    // The padding keeps the fraction's leading zeros: 1'050'000'000 ns has the fraction
    // 50'000'000, padded to "050000000" and trimmed to "05", so "1.05s". Without it the result
    // would be "1.5s".
    std::string part = fmt::format("{:0{}}", fraction, digits);
    while (!part.empty() && part.back() == '0') part.pop_back();
    text += '.' + part;
  }
  return text + std::string(unit);
}

}  // namespace

std::string compact_duration(std::chrono::nanoseconds duration) {
  const long long ns = std::max<long long>(0, duration.count());
  if (ns >= 1'000'000'000) return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 3, "µs");
  return std::to_string(ns) + "ns";
}

std::string whole_duration(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // Integer division drops the rest: 1999 ms gives "1 s".
  if (ms >= 1000) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} ms", std::max<long long>(0, ms));
}

}  // namespace host_client
