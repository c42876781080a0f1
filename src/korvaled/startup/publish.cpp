/*
 * Compares the endpoint file with the bytes kept from start-up and rewrites it on a difference,
 * from a thread that waits, checks and repeats. One mutex covers the stop flag and the whole check
 * and write, so stop() waits out a write in progress.
 */
#include "korvaled/startup/publish.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "diag/logging.h"
#include "host_client/endpoint.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvaled::startup::publish {

namespace {
constexpr std::string_view kTarget = "korvaled::startup::publish";
constexpr auto kInterval = std::chrono::seconds(2);
}  // namespace

void Publish::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

bool Publish::stopped_hint() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::string describe_found(const std::filesystem::path& path) {
  auto content = store::read_file(path);
  if (!content) return "unreadable";
  if (!*content) return "missing";
  auto info = host_client::endpoint::parse(**content);
  if (!info) return "unreadable";
  return "pid " + std::to_string(info->pid) + " epoch " + std::to_string(info->host_epoch);
}

bool Publish::republish_once() {
  std::lock_guard lock(mutex_);
  // Checked again under the lock, since a stop may come between the loop's stopped_hint() and this
  // call.
  if (stopped_) return false;
  auto content = store::read_file(path_);
  // A failed read or an absent file falls through to the write, just as different bytes do.
  if (content && *content && **content == bytes_) return false;
  const std::string was = describe_found(path_);
  auto written = sys::write_private(path_, bytes_);
  if (written) {
    diag::warn(kTarget, "korvaled.json put back", {{"was", was}});
    return true;
  }
  diag::warn(kTarget, "korvaled.json not put back", {{"error", written.error().text()}, {"was", was}});
  return false;
}

void start(std::shared_ptr<Publish> publish, sys::ThreadSet& threads) {
  auto started = threads.spawn("korvaled-endpoint", [publish, stop_fd = threads.stop_fd()] {
    while (!publish->stopped_hint()) {
      // The wait comes first: the first check is about 2 seconds after the start, and a raised
      // descriptor ends the thread without another check.
      if (sys::stop_within(stop_fd, kInterval)) return;
      publish->republish_once();
    }
  });
  if (!started) diag::warn(kTarget, "korvaled.json won't be put back", {{"error", started.error()}});
}

}  // namespace korvaled::startup::publish
