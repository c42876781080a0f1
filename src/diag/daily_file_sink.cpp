#include "diag/daily_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/sys/folders.h"
#include "platform/sys/pipe.h"

namespace diag {
namespace {

// Logs name project paths and canvases: for their owner's eyes only.
constexpr mode_t kLogFileMode = 0600;

bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool is_day_file(std::string_view name, std::string_view prefix) {
  // prefix + "." + date + ".log"
  if (name.size() != prefix.size() + 1 + 10 + 4) return false;
  if (!name.starts_with(prefix) || name[prefix.size()] != '.' || !name.ends_with(".log")) return false;
  return is_date(name.substr(prefix.size() + 1, 10));
}

}  // namespace

std::string utc_date(std::chrono::system_clock::time_point when) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::string log_file_name(std::string_view prefix, std::string_view date) {
  return fmt::format("{}.{}.log", prefix, date);
}

void prune_log_files(const std::filesystem::path& folder, std::string_view prefix, size_t keep,
                     std::string_view spare) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_day_file(name, prefix)) names.push_back(std::move(name));
  }
  if (names.size() <= keep) return;
  std::sort(names.begin(), names.end(), std::greater<>());  // newest first
  for (size_t i = keep; i < names.size(); ++i) {
    if (names[i] == spare) continue;
    std::filesystem::remove(folder / names[i], ec);
  }
}

DailyFileSink::DailyFileSink(std::filesystem::path folder, std::string prefix, size_t keep)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), keep_(keep) {}

DailyFileSink::~DailyFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::shared_ptr<DailyFileSink>, sys::Error> DailyFileSink::open(const std::filesystem::path& folder,
                                                                              std::string_view prefix,
                                                                              std::chrono::system_clock::time_point now,
                                                                              size_t keep) {
  if (auto made = sys::make_folders(folder, sys::kPrivateFolderMode); !made) return std::unexpected(made.error());
  std::shared_ptr<DailyFileSink> sink(new DailyFileSink(folder, std::string(prefix), keep));
  if (auto err = sink->switch_to(utc_date(now))) return std::unexpected(std::move(*err));
  return sink;
}

std::filesystem::path DailyFileSink::current_file() {
  std::lock_guard lock(mutex_);
  return folder_ / log_file_name(prefix_, date_);
}

std::optional<sys::Error> DailyFileSink::switch_to(const std::string& date) {
  const std::string name = log_file_name(prefix_, date);
  const std::string path = (folder_ / name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  if (fd < 0) return sys::Error::last();
  // A day's file an older build made readable by all is narrowed too.
  (void)::fchmod(fd, kLogFileMode);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  date_ = date;
  prune_log_files(folder_, prefix_, keep_, name);
  return std::nullopt;
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  const std::string date = utc_date(msg.time);
  // A file that cannot be opened for the new day leaves the old one in
  // use: a record in yesterday's file beats a lost record.
  if (date != date_) (void)switch_to(date);
  if (fd_ < 0) return;
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // A full disk drops the record; logging never fails its caller.
  (void)sys::write_all(fd_, std::string_view(formatted.data(), formatted.size()));
}

}  // namespace diag
