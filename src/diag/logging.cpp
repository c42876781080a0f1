/*
 * Sends records from log() and from plain spdlog calls through one FilteredSink, which applies the
 * filter and passes them to the console and file sinks. An init call builds a new FilteredSink,
 * stores it in g_sink and gives it to spdlog's default logger. The logging functions fetch the
 * stored one through current(), which sets up the console first if nothing has been installed.
 */
#include "diag/logging.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "diag/daily_file_sink.h"
#include "diag/filter.h"
#include "platform/text/quoted.h"

namespace diag {
namespace {

// The Z is literal text and is true only because utc_formatter makes spdlog print UTC; its default
// is local time.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%eZ %l %n: %v";
constexpr const char* kColourPattern = "%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n: %v";
constexpr std::string_view kPlainSpdlogTarget = "korvale";

// Passes on the records the filter allows, whatever logger they came from.
class FilteredSink final : public spdlog::sinks::sink {
 public:
  FilteredSink(Filter filter, std::vector<spdlog::sink_ptr> sinks)
      : filter_(std::move(filter)), sinks_(std::move(sinks)) {}

  bool allows(Level level, std::string_view target) const { return filter_.allows(level, target); }
  Level most_verbose() const { return filter_.most_verbose(); }

  void log(const spdlog::details::log_msg& msg) override {
    // The logger's name serves as the target. Records from plain spdlog calls meet the per-target
    // filter only here.
    if (!allows(from_spdlog(msg.level), std::string_view(msg.logger_name.data(), msg.logger_name.size()))) return;
    for (auto& sink : sinks_) sink->log(msg);
  }
  void flush() override {
    for (auto& sink : sinks_) sink->flush();
  }
  void set_pattern(const std::string& pattern) override {
    for (auto& sink : sinks_) sink->set_pattern(pattern);
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    // A formatter has a single owner, so each sink gets its own clone.
    for (auto& sink : sinks_) sink->set_formatter(formatter->clone());
  }

 private:
  // Both members are const because threads use this object without holding g_mutex. A new set-up
  // replaces the whole object instead of changing it.
  const Filter filter_;
  const std::vector<spdlog::sink_ptr> sinks_;
};

std::mutex g_mutex;
// Never destroyed: detached threads (a terminal's feed, the service's
// ticks) may still log while the process runs its exit handlers.
std::shared_ptr<FilteredSink>& g_sink = *new std::shared_ptr<FilteredSink>();

std::unique_ptr<spdlog::formatter> utc_formatter(const char* pattern) {
  return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::utc);
}

spdlog::sink_ptr console_sink(bool colour) {
  // Automatic still leaves it to spdlog whether the terminal gets colour codes; never rules them
  // out.
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(colour ? spdlog::color_mode::automatic
                                                                           : spdlog::color_mode::never);
  sink->set_formatter(utc_formatter(colour ? kColourPattern : kPattern));
  return sink;
}

void install(Filter filter, std::vector<spdlog::sink_ptr> sinks) {
  auto root = std::make_shared<FilteredSink>(std::move(filter), std::move(sinks));
  auto logger = std::make_shared<spdlog::logger>(std::string(kPlainSpdlogTarget), root);
  // Lets spdlog drop hopeless records early. It must be the most verbose level of any target, as a
  // stricter one would hide records the sink would accept.
  logger->set_level(to_spdlog(root->most_verbose()));
  {
    std::lock_guard lock(g_mutex);
    g_sink = root;
  }
  spdlog::set_default_logger(std::move(logger));
}

std::shared_ptr<FilteredSink> current() {
  {
    std::lock_guard lock(g_mutex);
    // The caller gets its own shared pointer, so a sink replaced meanwhile lives on until that
    // caller is done with it.
    if (g_sink) return g_sink;
  }
  // The lock has to be released before this call: install takes the same mutex, which is not
  // recursive, and would deadlock.
  init_console_logging("info", {});
  std::lock_guard lock(g_mutex);
  return g_sink;
}

bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  // As unsigned char, the bytes of non-ASCII UTF-8 text lie above ' ' and do not force quotes. A
  // signed char would make them negative and match the first test.
  for (unsigned char c : value) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

void append_value(std::string& out, std::string_view value) {
  out += needs_quotes(value) ? text::debug_quoted(value) : std::string(value);
}

}  // namespace

bool console_colour(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

std::string with_fields(std::string_view message, std::span<const Field> fields) {
  std::string out(message);
  for (const auto& field : fields) {
    out += ' ';
    out += field.name;
    out += '=';
    append_value(out, field.value);
  }
  return out;
}

namespace {

// The pointer refers to the string inside `environment` and is valid only as long as that string
// is. Null tells choose_filter that no variable was set.
const char* given_filter(const LogEnvironment& environment) {
  return environment.filter ? environment.filter->c_str() : nullptr;
}

}  // namespace

void init_console_logging(std::string_view filter, const LogEnvironment& environment) {
  install(choose_filter(filter, given_filter(environment)), {console_sink(environment.colour)});
}

void init_logging_with_files(std::string_view filter, const LogEnvironment& environment,
                             const std::filesystem::path& folder, std::string_view prefix) {
  std::vector<spdlog::sink_ptr> sinks{console_sink(environment.colour)};
  auto file = DailyFileSink::open(folder, prefix, std::chrono::system_clock::now());
  if (file) {
    (*file)->set_formatter(utc_formatter(kPattern));
    sinks.push_back(*file);
  }
  install(choose_filter(filter, given_filter(environment)), std::move(sinks));
  // Must come after install, so that the warning goes through the new set-up and not the previous
  // one.
  if (!file) warn("diag", "log files not written", {{"folder", folder}, {"error", file.error().message()}});
}

bool enabled(Level level, std::string_view target) { return current()->allows(level, target); }

void log(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  // One copy serves both the check and the write, so an init running in between cannot mix two
  // set-ups.
  auto sink = current();
  if (!sink->allows(level, target)) return;
  // Built after the check, so a refused record costs no text formatting.
  const std::string text = with_fields(message, fields);
  // log_msg holds views only: `text` and `target` must outlive the sink->log call.
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(text.data(), text.size()));
  sink->log(msg);
}

void flush() { current()->flush(); }

}  // namespace diag
