#include "platform/sys/opener.h"

#include "platform/sys/telling_line.h"

namespace sys {
namespace {

// What an opener writes is kept up to this; the rest is read and dropped.
constexpr std::size_t kErrorsKept = 16 * 1024;

std::string how_it_ended(const ExitStatus& status) {
  return status.exited() ? "exited with status " + std::to_string(status.code)
                         : "ended by signal " + std::to_string(status.signal);
}

}  // namespace

std::string OpenFailure::text() const {
  if (kind == Kind::NotStarted) return program + " could not be started: " + detail;
  if (said) return program + " " + detail + ": " + *said;
  return program + " " + detail;
}

Opener::~Opener() { let_go(); }

void Opener::let_go() {
  std::lock_guard lock(mutex_);
  for (Child& child : running_) child.release();
  running_.clear();
}

void Opener::keep(Child child) {
  std::lock_guard lock(mutex_);
  // Those that have ended go (reaped, their threads joined).
  std::erase_if(running_, [](Child& kept) {
    auto ended = kept.wait_for(std::chrono::milliseconds(0));
    return !ended || *ended;
  });
  running_.push_back(std::move(child));
}

std::expected<void, OpenFailure> Opener::open(const std::string& address) {
  Command command;
  command.program = options_.program;
  command.args = {address};
  command.stdin_mode = StdinMode::Null;
  command.stdout_mode = OutputMode::Null;
  command.stderr_mode = OutputMode::Capture;
  command.output_cap = kErrorsKept;
  auto child = Child::spawn(command);
  if (!child)
    return std::unexpected(OpenFailure{OpenFailure::Kind::NotStarted, options_.program, child.error().text()});
  auto ended = child->wait_for(options_.verdict);
  if (!ended)
    return std::unexpected(OpenFailure{OpenFailure::Kind::NotStarted, options_.program, ended.error().text()});
  if (!*ended) {
    // Ended with a failure, but what it left running holds its output.
    const auto status = child->exit_status();
    keep(std::move(*child));
    if (status && !status->success()) {
      return std::unexpected(OpenFailure{OpenFailure::Kind::Failed, options_.program, how_it_ended(*status)});
    }
    return {};  // still busy: it has the address
  }
  const Output& out = **ended;
  if (out.status.success()) return {};
  return std::unexpected(OpenFailure{OpenFailure::Kind::Failed, options_.program, how_it_ended(out.status),
                                     telling_line(out.stderr_data)});
}

}  // namespace sys
