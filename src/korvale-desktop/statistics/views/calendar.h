#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

// The local calendar the statistics sheet writes its days and times in.
//
//   const Calendar& here = Calendar::system();   // the zone is looked up once
//   here.day(ms)                                  // "2026-03-05", "" out of range
//   Calendar::named("Asia/Tokyo").clock(ms)       // {day, hour, minute}
namespace korvale_desktop::statistics::views {

// A local date and the hour and minute within it.
struct LocalTime {
  std::string day;  // year-month-day, four, two and two digits
  int hour = 0;
  int minute = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Calendar {
 public:
  // The computer's own zone, found on first use and kept for the process;
  // UTC when it cannot be determined.
  static const Calendar& system();
  // A zone of the zone database by name; UTC when it is unknown.
  static Calendar named(std::string_view zone);

  // The local date of a Unix-millisecond instant; the empty text outside
  // the years -9999 to 9999.
  std::string day(std::int64_t ms) const;
  // The local date, hour and minute; none outside those years.
  std::optional<LocalTime> clock(std::int64_t ms) const;
  // The local date as days since 1970-01-01, for walking many instants
  // without writing each date; none outside those years.
  std::optional<std::int64_t> day_number(std::int64_t ms) const;
  // The text of a day number: "1970-01-01" for 0.
  static std::string day_text(std::int64_t day_number);

 private:
  explicit Calendar(const date::time_zone* zone) : zone_(zone) {}
  const date::time_zone* zone_;  // null: UTC
};

}  // namespace korvale_desktop::statistics::views
