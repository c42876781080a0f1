/*
 * Plays the browser's end of the DevTools pipe. connection() or program() sets up two descriptors
 * and starts one thread, which reads NUL-ended commands, records each, asks the script for answers
 * and writes them back in order. The test's thread shares the command list and the closing method
 * with it, both under the mutex. The destructor wakes the thread through an eventfd and joins it.
 */
#include "cdp/testing/fake_devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/core.h>

#include "cdp/connection.h"
#include "cdp/message.h"
#include "cdp/pipe_frames.h"
#include "platform/sys/fd.h"
#include "platform/text/quoted.h"
#include "test_support/test_support.h"

namespace cdp::testing {

// The script, in and out are set before start() and belong to the thread from then on, so they
// need no lock.
struct FakeDevtools::State {
  Script script;
  sys::Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  sys::Fd in;   // commands arrive here
  sys::Fd out;  // what the script sends goes here
  test_support::TempDir fifos;

  mutable std::mutex mutex;
  std::string close_method;
  std::vector<json::Tree> commands;
  std::thread thread;

  // Gives up on a reader that is gone or stuck: no write raises SIGPIPE or
  // blocks for good.
  void write_all(std::string_view text) {
    while (!text.empty() && out.valid()) {
      // connection() gives a socket, on which the flags rule out SIGPIPE and blocking. program()
      // gives a FIFO, where send fails with ENOTSOCK and write takes over; it is opened with
      // O_NONBLOCK, so a full FIFO also leads to EAGAIN and the poll below.
      ssize_t put = ::send(out.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && errno == ENOTSOCK) put = ::write(out.get(), text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        pollfd ready{out.get(), POLLOUT, 0};
        if (::poll(&ready, 1, 10'000) <= 0) return;
        continue;
      }
      if (put <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  void answer(std::string_view text) {
    auto parsed = json::parse_tree(text);
    const json::Tree command = parsed ? std::move(*parsed) : json::Tree(nullptr);
    bool closing = false;
    {
      std::lock_guard lock(mutex);
      // Recorded before the answer goes out, so a test that has the reply finds the command in
      // commands(). The lock ends with this block, so the script may call commands() or close_on()
      // without a deadlock.
      commands.push_back(command);
      closing = !close_method.empty() && message::text_member(command, "method") == close_method;
    }
    if (closing) {
      // The thread goes on reading and recording after this, but write_all() drops its text once
      // out is invalid.
      out.reset();
      return;
    }
    for (const Send& send : script(command)) {
      if (send.after.count() > 0) std::this_thread::sleep_for(send.after);
      write_all(send.text);
      write_all(std::string_view("\0", 1));
    }
  }

  void run() {
    pipe::FrameReader reader(message::kMaxIncoming);
    char chunk[65536];
    for (;;) {
      pollfd ready[2] = {{in.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // Zero means that the connection's other side has closed. A FIFO from program() does not
      // report this, as the fake itself holds a write end of it; there the eventfd ends the loop.
      if (got <= 0) return;
      reader.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
      while (auto frame = reader.next()) answer(frame->text);
    }
  }

  // May run only once: assigning to a thread that is still joinable ends the program.
  void start() { thread = std::thread([this] { run(); }); }
};

FakeDevtools::FakeDevtools(Script script) : state_(std::make_unique<State>()) { state_->script = std::move(script); }

FakeDevtools::~FakeDevtools() {
  if (state_->thread.joinable()) {
    const std::uint64_t one = 1;
    // The thread looks at this between two reads, so the join waits for answers already under way.
    [[maybe_unused]] ssize_t ignored = ::write(state_->wake.get(), &one, sizeof one);
    state_->thread.join();
  }
}

std::shared_ptr<Connection> FakeDevtools::connection() {
  int commands[2] = {-1, -1};
  int messages[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, messages) != 0) {
    throw std::runtime_error("socketpair");
  }
  state_->in.reset(commands[1]);
  state_->out.reset(messages[1]);
  state_->start();
  return Connection::open(sys::Fd(commands[0]), sys::Fd(messages[0]));
}

std::filesystem::path FakeDevtools::program(const std::filesystem::path& folder, const std::string& name,
                                            const std::string& then) {
  const auto to_fake = state_->fifos / "to-fake";
  const auto from_fake = state_->fifos / "from-fake";
  if (::mkfifo(to_fake.c_str(), 0600) != 0 || ::mkfifo(from_fake.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo");
  }
  // Read and write, so that neither open waits for the program's.
  state_->in.reset(::open(to_fake.c_str(), O_RDWR | O_CLOEXEC));
  state_->out.reset(::open(from_fake.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  state_->start();
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  // Both cats drop their spare copies of descriptors 3 and 4, and the shell closes its own before
  // it runs "then". Only the second cat still holds the pipe behind 4, so when the fake closes its
  // FIFO that cat ends and the launching side sees the end of the stream. "then" goes in as shell
  // code, while the paths are quoted.
  test_support::write_file(path, fmt::format("#!/bin/sh\n"
                                             "printf '%s\\n' \"$@\" > {0}/args\n"
                                             "echo $$ > {0}/pid\n"
                                             "cat <&3 > {1} 3<&- 4>&- &\n"
                                             "cat {2} >&4 3<&- 4>&- &\n"
                                             "exec 3<&- 4>&-\n"
                                             "{3}\n",
                                             text::shell_quoted(folder.string()),
                                             text::shell_quoted(to_fake.string()),
                                             text::shell_quoted(from_fake.string()), then));
  ::chmod(path.c_str(), 0755);
  return path;
}

void FakeDevtools::close_on(std::string method) {
  std::lock_guard lock(state_->mutex);
  state_->close_method = std::move(method);
}

std::vector<json::Tree> FakeDevtools::commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands;
}

namespace {

json::Tree answer_to(const json::Tree& command) {
  json::Tree out = json::Tree::object();
  // The id is copied whatever its type; a command that is no object or has no id gets null.
  out["id"] = command.is_object() && command.contains("id") ? command["id"] : json::Tree(nullptr);
  return out;
}

void same_session(const json::Tree& command, json::Tree& out) {
  if (auto session = message::text_member(command, "sessionId")) out["sessionId"] = *session;
}

}  // namespace

std::string FakeDevtools::reply(const json::Tree& command, json::Tree result) {
  json::Tree out = answer_to(command);
  out["result"] = std::move(result);
  same_session(command, out);
  return out.dump();
}

std::string FakeDevtools::error(const json::Tree& command, json::Tree error) {
  json::Tree out = answer_to(command);
  out["error"] = std::move(error);
  same_session(command, out);
  return out.dump();
}

std::string FakeDevtools::event(std::string_view method, json::Tree params, std::string_view session) {
  json::Tree out = json::Tree::object();
  out["method"] = std::string(method);
  out["params"] = std::move(params);
  if (!session.empty()) out["sessionId"] = std::string(session);
  return out.dump();
}

}  // namespace cdp::testing
