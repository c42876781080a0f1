#pragma once

#include <optional>
#include <string_view>

#include <spdlog/common.h>

namespace diag {

// Severity of a record, least severe first. Off is only a filter setting.
enum class Level {
  Trace,
  Debug,
  Info,
  Warn,
  Error,
  Off
};

// "trace", "debug", "info", "warn", "error", "off" (any case).
std::optional<Level> level_from_name(std::string_view name);
std::string_view level_name(Level level);

spdlog::level::level_enum to_spdlog(Level level);
Level from_spdlog(spdlog::level::level_enum level);

}  // namespace diag
