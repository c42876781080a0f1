#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <spdlog/sinks/base_sink.h>

#include "platform/sys/error.h"

// Log files by day: "{prefix}.{YYYY-MM-DD}.log" in one folder, the date in
// UTC taken from each record's own time, so a record written just after
// midnight lands in the new day's file. At the start and at every change of
// day the folder is pruned to the newest `keep` files of this prefix (by
// name, which is by date).
//
// Records are written with one write() each and no buffering: what was
// logged before a crash is on disk. The files are their owner's only
// (0600, in a folder made 0700): they name projects and canvases.
namespace diag {

inline constexpr size_t kLogFilesKept = 7;

// "YYYY-MM-DD" of `when` in UTC.
std::string utc_date(std::chrono::system_clock::time_point when);

// "{prefix}.{date}.log".
std::string log_file_name(std::string_view prefix, std::string_view date);

// Removes this prefix's day files beyond the newest `keep`; `spare` (a file
// name) is never removed. Other files in the folder are left alone; errors
// are ignored.
void prune_log_files(const std::filesystem::path& folder, std::string_view prefix, size_t keep,
                     std::string_view spare = {});

class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Creates the folder, opens the file for `now`'s date and prunes. Fails
  // when the folder cannot be made or the file cannot be opened.
  static std::expected<std::shared_ptr<DailyFileSink>, sys::Error> open(const std::filesystem::path& folder,
                                                                        std::string_view prefix,
                                                                        std::chrono::system_clock::time_point now,
                                                                        size_t keep = kLogFilesKept);

  DailyFileSink(const DailyFileSink&) = delete;
  DailyFileSink& operator=(const DailyFileSink&) = delete;
  ~DailyFileSink() override;

  std::filesystem::path current_file();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  DailyFileSink(std::filesystem::path folder, std::string prefix, size_t keep);
  // Nothing when the day's file is open.
  std::optional<sys::Error> switch_to(const std::string& date);

  std::filesystem::path folder_;
  std::string prefix_;
  size_t keep_;
  std::string date_;  // of the open file
  int fd_ = -1;
};

}  // namespace diag
