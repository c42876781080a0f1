#pragma once

#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "diag/level.h"

// Structured logging: every record has a level, a target (the module that
// logs, e.g. "store" or "korvaled::hooks"), a short lower-case message and
// optional fields.
//
//   diag::warn("store", "document write failed", {{"path", path}, {"error", ec}});
//
// is written as
//
//   2025-03-04T05:06:07.089Z warning store: document write failed path=/s/w.json error="No space left on device"
//
// Fields follow the message as name=value; a value with spaces, quotes,
// '=', backslashes or control characters (or an empty one) is quoted as
// messages quote text (text::debug_quoted), so a line always splits back
// into its fields.
//
// Plain spdlog calls (spdlog::info(...)) go to the same outputs under the
// target "korvale" and are filtered like any other target.
namespace diag {

// One name=value pair. The value is formatted when the field is made.
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v != nullptr ? v : "") {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, const std::filesystem::path& v) : name(n), value(v.string()) {}
  Field(std::string_view n, std::error_code v) : name(n), value(v.message()) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  // An error value of ours: its text.
  template <typename E>
    requires requires(const E& e) {
      { e.text() } -> std::convertible_to<std::string>;
    }
  Field(std::string_view n, const E& e) : name(n), value(e.text()) {}
  template <typename N>
  requires(std::integral<N> || std::floating_point<N>) && (!std::same_as<N, bool>)Field(std::string_view n, N v)
      : name(n),
  value(fmt::to_string(v)) {}
};

// What a program's environment says about its logging, read by the program
// at start-up and handed in: logging reads no environment itself.
struct LogEnvironment {
  // KORVALE_LOG: a filter that replaces the default one when it is valid.
  std::optional<std::string> filter;
  // False when NO_COLOR is set and not empty (console_colour).
  bool colour = true;
};

// Sets up logging for the whole process: records go to the console
// (standard error) and to one file a day, "{prefix}.{YYYY-MM-DD}.log" (UTC)
// in `folder`, seven kept. `filter` is the default filter (see filter.h),
// replaced by the environment's when that one is valid. A folder that cannot
// be used leaves the console only, with a warning there; this never fails.
// May be called again, which replaces the previous set-up.
void init_logging_with_files(std::string_view filter, const LogEnvironment& environment,
                             const std::filesystem::path& folder, std::string_view prefix);

// Console only, for programs and tools without a log folder. Logging before
// any init behaves as init_console_logging("info", {}).
void init_console_logging(std::string_view filter, const LogEnvironment& environment);

bool enabled(Level level, std::string_view target);

void log(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

inline void log(Level level, std::string_view target, std::string_view message,
                std::initializer_list<Field> fields = {}) {
  log(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Error, target, message, fields);
}

// Writes out anything buffered (the console may buffer; files do not).
void flush();

// The text of a record: message, then " name=value" per field.
std::string with_fields(std::string_view message, std::span<const Field> fields);

// Whether console output is coloured, given NO_COLOR's value (null if unset).
bool console_colour(const char* no_color);

}  // namespace diag
