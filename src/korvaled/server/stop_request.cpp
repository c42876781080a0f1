/*
 * Gathers direct requests and SIGTERM or SIGINT into one stored reason, with descriptors a poll
 * loop can watch. A direct request stores its reason and writes the eventfd. A signal stays in the
 * signalfd until reason() reads it and passes it to request(), so both ways share the mutex and
 * the rule that the first reason stays.
 */
#include "korvaled/server/stop_request.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace korvaled::server {

namespace {

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

std::string signal_name(std::uint32_t number) {
  if (number == SIGTERM) return "SIGTERM";
  if (number == SIGINT) return "SIGINT";
  return "signal " + std::to_string(number);
}

}  // namespace

StopRequest::StopRequest() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool StopRequest::take_signals() {
  const sigset_t set = ending_signals();
  // The descriptor is opened before the mask changes, so a failure here leaves the signals'
  // handling as it was.
  sys::Fd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd.valid()) return false;
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  signals_ = std::move(fd);
  return true;
}

void StopRequest::give_back_signals() {
  if (!signals_.valid()) return;
  const sigset_t set = ending_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopRequest::request(std::string reason) {
  std::lock_guard lock(mutex_);
  if (!reason_) reason_ = std::move(reason);
  const std::uint64_t one = 1;
  // The write can fail only to add to a full counter, and the descriptor is readable then anyway.
  [[maybe_unused]] const ssize_t ignored = ::write(event_.get(), &one, sizeof one);
}

std::optional<std::string> StopRequest::reason() {
  if (signals_.valid()) {
    signalfd_siginfo info{};
    if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      // request() locks the mutex itself, so this must come before the lock below; std::mutex
      // cannot be taken twice by one thread.
      request(signal_name(info.ssi_signo));
    }
  }
  std::lock_guard lock(mutex_);
  return reason_;
}

}  // namespace korvaled::server
