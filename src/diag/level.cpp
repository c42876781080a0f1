/*
 * Converts levels to and from their names and spdlog's own levels. Both name lookups search the
 * one table kNames, so parsing and printing cannot drift apart, while two switches map to and from
 * spdlog.
 */
#include "diag/level.h"

#include <array>
#include <cctype>
#include <utility>

namespace diag {
namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> kNames{{
    {"trace", Level::Trace},
    {"debug", Level::Debug},
    {"info", Level::Info},
    {"warn", Level::Warn},
    {"error", Level::Error},
    {"off", Level::Off},
}};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only `a` is lowered, so `b` must already be lower case, as the table's names are. The cast
    // matters because tolower is undefined for negative values other than EOF, which a plain char
    // may hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<Level> level_from_name(std::string_view name) {
  for (const auto& [text, level] : kNames) {
    if (same_letters(name, text)) return level;
  }
  return std::nullopt;
}

std::string_view level_name(Level level) {
  for (const auto& [text, value] : kNames) {
    if (value == level) return text;
  }
  // Reached only for a value outside the enumerators, since the table names all six.
  return "off";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
    case Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::Trace;
    case spdlog::level::debug:
      return Level::Debug;
    case spdlog::level::info:
      return Level::Info;
    case spdlog::level::warn:
      return Level::Warn;
    case spdlog::level::err:
    // There is no critical level here, so such a record counts as Error and passes wherever errors
    // do.
    case spdlog::level::critical:
      return Level::Error;
    default:
      return Level::Off;
  }
}

}  // namespace diag
