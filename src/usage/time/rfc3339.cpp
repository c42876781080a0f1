/*
 * Turns a timestamp into Unix milliseconds: separators are checked at fixed offsets, the fields
 * between them read as digits, then the optional fraction and the zone. The date becomes a day
 * count, the time of day is added and the zone offset taken off. A failed check ends the parse
 * with nothing.
 */
#include "usage/time/rfc3339.h"

#include "platform/text/utf8.h"

namespace usage::time {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field of ASCII digits only; a sign is refused, so no field is negative.
std::optional<int64_t> field(std::string_view s, size_t at, size_t len) {
  if (at + len > s.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years run from March, so a leap day falls at the end: January 1970 counts in year 1969 with mp
  // 10.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
  // era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;  // March is 0
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view raw) {
  const std::string_view s = text::trim(raw);
  // The length test comes first, as it makes the fixed indexes up to s[19] valid.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) {
    return std::nullopt;
  }
  // The separators at bytes 13 and 16 must be colons too: agents never
  // write anything else there, and a lenient read would accept nonsense.
  if (s[13] != ':' || s[16] != ':') return std::nullopt;
  auto year = field(s, 0, 4), month = field(s, 5, 2), day = field(s, 8, 2);
  auto hour = field(s, 11, 2), minute = field(s, 14, 2), second = field(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  size_t zone = 19;
  int64_t ms = 0;
  if (s[19] == '.') {
    size_t end = 20;
    while (end < s.size() && is_digit(s[end])) ++end;
    // Further digits are dropped and short fractions padded: ".05" gives 5, then 50 ms.
    int digits = 0;
    for (size_t i = 20; i < end && digits < 3; ++i, ++digits) ms = ms * 10 + (s[i] - '0');
    for (; digits < 3; ++digits) ms *= 10;
    zone = end;
  }
  const std::string_view z = s.substr(zone);
  int64_t offset_s = 0;
  if (z == "Z" || z == "z") {
    offset_s = 0;
  } else if (z.size() == 6 && (z[0] == '+' || z[0] == '-') && z[3] == ':') {
    auto oh = field(z, 1, 2), om = field(z, 4, 2);
    if (!oh || !om) return std::nullopt;
    offset_s = (*oh * 60 + *om) * 60;
    if (z[0] == '-') offset_s = -offset_s;
  } else {
    return std::nullopt;
  }
  const int64_t seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // 14:34:56+02:00 becomes 12:34:56 UTC. The fraction counts forwards before 1970 too: -1 s and
  // 999 ms give -1.
  return (seconds - offset_s) * 1000 + ms;
}

}  // namespace usage::time
