#include "korvaled/bridges/host_port/browser.h"

#include <fmt/format.h>

namespace korvaled::bridges::browser {

void Busy::keep(sys::Child child) {
  std::lock_guard lock(mutex_);
  // Those that have ended go (reaped, their threads joined).
  std::erase_if(children_, [](sys::Child& kept) {
    auto ended = kept.wait_for(std::chrono::milliseconds(0));
    return !ended || *ended;
  });
  children_.push_back(std::move(child));
}

void Busy::let_go() {
  std::lock_guard lock(mutex_);
  for (auto& child : children_) child.release();
  children_.clear();
}

std::expected<void, Error> open(const Opener& opener, const std::string& address) {
  if (!opener.has_screen) return std::unexpected(Error::unavailable(std::string(kNoScreen)));
  sys::Command command;
  command.program = opener.program;
  command.args = {address};
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto child = sys::Child::spawn(command);
  if (!child) {
    return std::unexpected(
        Error::io(fmt::format("could not start the browser ({}); open the address yourself", child.error().text())));
  }
  auto ended = child->wait_for(opener.verdict);
  if (!ended) {
    return std::unexpected(
        Error::io(fmt::format("could not start the browser ({}); open the address yourself", ended.error().text())));
  }
  if (!*ended) {
    // Still busy: it has the address.
    opener.busy->keep(std::move(*child));
    return {};
  }
  const auto& status = (*ended)->status;
  if (status.success()) return {};
  const std::string how = status.exited() ? fmt::format("exited with status {}", status.code)
                                          : fmt::format("ended by signal {}", status.signal);
  return std::unexpected(
      Error::io(fmt::format("the browser did not open the address ({} {}); open it yourself", opener.program, how)));
}

}  // namespace korvaled::bridges::browser
