// The forges' ISO 8601 times ("2026-12-20T09:30:00Z", with a fraction or an
// offset) as milliseconds since the Unix epoch. Fields sit at fixed places
// and are not range-checked: what a forge prints is trusted to be a time,
// and anything unreadable gives nothing rather than a wrong value.
#include "layer_review/pr/state.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {

namespace {

// A decimal number filling the whole field, a sign allowed in front.
std::optional<int64_t> number(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1970-01-01 in the proleptic Gregorian calendar, for any year;
// a month past 12 runs on into the next year, one below 1 back into the
// year before.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year += floor_div(month - 1, 12);
  month = month - 1 - floor_div(month - 1, 12) * 12 + 1;
  year -= month <= 2 ? 1 : 0;
  const int64_t era = floor_div(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<int64_t> iso_ms(std::string_view input) {
  const std::string_view t = text::trim(input);
  if (t.size() < 19 || t[4] != '-' || (t[10] != 'T' && t[10] != ' ')) return std::nullopt;
  const auto year = number(t.substr(0, 4));
  const auto month = number(t.substr(5, 2));
  const auto day = number(t.substr(8, 2));
  const auto hour = number(t.substr(11, 2));
  const auto minute = number(t.substr(14, 2));
  const auto second = number(t.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  std::string_view rest = t.substr(19);
  int64_t millis = 0;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    std::string first_three(rest.substr(0, std::min<size_t>(digits, 3)));
    first_three.resize(3, '0');
    millis = *number(first_three);
    rest.remove_prefix(digits);
  }

  int64_t offset_minutes = 0;
  if (!rest.empty() && rest != "Z" && rest != "z") {
    if (rest.front() != '+' && rest.front() != '-') return std::nullopt;
    const bool ahead = rest.front() == '+';
    std::string offset;
    for (char c : rest.substr(1)) {
      if (c != ':') offset.push_back(c);
    }
    if (offset.size() < 4) return std::nullopt;
    const auto hours = number(std::string_view(offset).substr(0, 2));
    const auto minutes = number(std::string_view(offset).substr(2, 2));
    if (!hours || !minutes) return std::nullopt;
    // A clock ahead of UTC shows a later time than UTC's.
    offset_minutes = (ahead ? -1 : 1) * (*hours * 60 + *minutes);
  }

  const int64_t days = days_from_civil(*year, *month, *day);
  return ((days * 24 + *hour) * 60 + *minute + offset_minutes) * 60000 + *second * 1000 + millis;
}

}  // namespace layer_review::pr
