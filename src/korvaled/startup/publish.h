#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sys/thread_set.h"

// Keeps the endpoint file in place while the service runs: a thread checks
// it every 2 seconds and puts the bytes written at start-up back whenever
// something removed or changed them, until the orderly shutdown stops it.
namespace korvaled::startup::publish {

class Publish {
 public:
  Publish(std::filesystem::path path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}

  const std::filesystem::path& path() const { return path_; }
  const std::string& bytes() const { return bytes_; }

  // Under the publisher lock: no put-back follows once this returns.
  void stop();
  bool stopped_hint() const;

  // Puts the file back when it is missing or differs; true when it wrote.
  bool republish_once();

 private:
  const std::filesystem::path path_;
  const std::string bytes_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
};

// Starts the thread "korvaled-endpoint" in `threads`; it ends when the
// publisher is stopped or the set's stop descriptor is raised. A thread that
// cannot start is logged ("korvaled.json won't be put back") and the service
// goes on.
void start(std::shared_ptr<Publish> publish, sys::ThreadSet& threads);

// What the log says was found in place of the file: "missing", "unreadable"
// or "pid {pid} epoch {epoch}".
std::string describe_found(const std::filesystem::path& path);

}  // namespace korvaled::startup::publish
