#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/json/json.h"

// The usage statistics part of the desktop's settings.json: whether
// statistics are collected and how many days raw calls and daily totals are
// kept. Read leniently: anything in the member that does not read as these
// three values gives the defaults, so a hand-edited file never turns
// statistics on by accident nor stops the desktop.
//
//   auto stats = usage_stats::load_settings(state_dir / "settings.json");
namespace korvale_desktop::usage_stats {

inline constexpr std::uint32_t kFewestDays = 7;
inline constexpr std::uint32_t kMostDays = 3650;

struct UsageStatsSettings {
  bool enabled = false;
  std::uint32_t raw_days = 90;
  std::uint32_t daily_days = 365;
  friend bool operator==(const UsageStatsSettings&, const UsageStatsSettings&) = default;
};

// Each count brought into 7..3650, then the daily days raised to the raw days.
UsageStatsSettings bounded(UsageStatsSettings settings);

// The bounded member of a settings text; the defaults when the text is not
// one well-formed settings document or the member does not read.
UsageStatsSettings read_settings(std::string_view settings_text);

// The same of the file; a missing or unreadable file gives the defaults.
UsageStatsSettings load_settings(const std::filesystem::path& settings_file);

}  // namespace korvale_desktop::usage_stats

template <>
struct json::Describe<korvale_desktop::usage_stats::UsageStatsSettings> {
  using T = korvale_desktop::usage_stats::UsageStatsSettings;
  static constexpr auto record =
      json::record<T>("UsageStatsSettings", json::field("enabled", &T::enabled, json::Default),
                      json::field("raw_days", &T::raw_days, json::Default),
                      json::field("daily_days", &T::daily_days, json::Default))
          .with_array_form();
};
