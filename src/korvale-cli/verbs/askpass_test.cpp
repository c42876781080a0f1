/*
 * Runs the askpass mode against a real loopback socket and checks both ends of the exchange.
 * `Broker` answers one connection on its own thread and records the ask line, while `run_with`
 * calls `run` with a made-up environment and captures status, output and error text. A test reads
 * the recorded line through `asked`, which first waits for the broker's thread to finish.
 */
#include "korvale-cli/verbs/askpass.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "korvale-cli/testing/test_tool.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"

namespace korvale_cli::askpass {
namespace {

using korvale_cli::testing::TestTool;
using Strings = std::vector<std::string>;
namespace wire = host_wire::askpass;

// A broker on loopback: reads one ask line, answers with the line given
// (nothing: closes without answering).
class Broker {
 public:
  // Port 0 lets the kernel pick a free port. The socket already listens when the constructor
  // returns, so a client may connect before the thread reaches its accept.
  explicit Broker(std::optional<std::string> answer) {
    auto listener = sys::tcp_listen_loopback(0);
    port_ = listener->port;
    fd_ = std::move(listener->fd);
    thread_ = std::thread([this, answer = std::move(answer)] {
      // The time limit lets the thread end, and the join return, even when no client connects.
      auto conn = sys::accept_for(fd_.get(), std::chrono::seconds(20));
      if (!conn || !*conn) return;
      char byte = 0;
      // Stops at the newline instead of reading to end of stream: the client keeps its side open
      // while it waits for the answer, so waiting for the end would block both.
      while (::recv((*conn)->get(), &byte, 1, 0) == 1) {
        asked_ += byte;
        if (byte == '\n') break;
      }
      // MSG_NOSIGNAL turns a client that has already gone into a failed send instead of a SIGPIPE
      // that would kill the test program.
      if (answer) ::send((*conn)->get(), answer->data(), answer->size(), MSG_NOSIGNAL);
    });
  }
  ~Broker() { thread_.join(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The join makes `asked_` complete and free to read from this thread. The empty thread put in
  // its place gives the destructor, or a second call, something to join; joining a finished
  // `std::thread` twice throws.
  std::string asked() {
    thread_.join();
    thread_ = std::thread([] {});
    return asked_;
  }

 private:
  uint16_t port_ = 0;
  sys::Fd fd_;
  std::string asked_;
  std::thread thread_;
};

struct Run {
  int status;
  std::string out;
  std::string err;
};

Run run_with(const std::string& socket, std::map<std::string, std::string> env, const Strings& prompt) {
  TestTool t(std::move(env));
  std::string out;
  const int status = run(socket, t.tool, prompt, [&](std::string_view bytes) {
    out += bytes;
    return true;
  });
  return {status, out, t.stderr_text()};
}

TEST(ToolAskpass, ASecretComesBackDecodedOnStandardOutput) {
  // The C++ literal puts backslash escapes on the wire: `\t`, `\n` and `\\` must come back as a
  // tab, a newline and one backslash. The last newline of the expected output is the one `run`
  // adds.
  Broker broker(std::string("secret\tpa\\tss\\nword\\\\\n"));
  const auto got = run_with(broker.address(),
                            {{"KORVALE_ASKPASS_TOKEN", "tok\ten"},
                             {"KORVALE_ASKPASS_CALL", "call-1"},
                             {"KORVALE_ASKPASS_REASON", "  to   reach\n the laptop  "}},
                            Strings{"Password", "for", "ada:"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "pa\tss\nword\\\n");
  EXPECT_EQ(got.err, "");
  // The tab inside the token is escaped, since a bare tab separates fields. The reason's runs of
  // blanks and its newline shrink to single spaces.
  EXPECT_EQ(broker.asked(), "tok\\ten\tsecret\tPassword for ada:\tcall-1\tto reach the laptop\n");
}

TEST(ToolAskpass, ConfirmationsAndNoticesDecideTheExitStatus) {
  // Only the exact word "yes" confirms, so "Yes" gives 1. A carriage return before the newline is
  // accepted, and a broker that closes without answering gives 1 with no error text.
  const std::tuple<std::string, std::optional<std::string>, int, std::string> cases[] = {
      {"confirm", "confirm\tyes\n", 0, "confirm"}, {"confirm", "confirm\tno\n", 1, "confirm"},
      {"confirm", "confirm\tYes\n", 1, "confirm"}, {"none", "ack\r\n", 0, "notice"},
      {"other", "cancel\n", 1, "secret"},          {"confirm", std::nullopt, 1, "confirm"},
  };
  for (const auto& [prompt_kind, answer, status, word] : cases) {
    Broker broker(answer);
    const auto got =
        run_with(broker.address(), {{"KORVALE_ASKPASS_TOKEN", ""}, {"SSH_ASKPASS_PROMPT", prompt_kind}}, Strings{});
    EXPECT_EQ(got.status, status) << prompt_kind;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    // Empty fields keep their tabs: the line still has five fields, with only the kind filled in.
    EXPECT_EQ(broker.asked(), "\t" + word + "\t\t\t\n");
  }
}

TEST(ToolAskpass, RefusesBeforeConnecting) {
  const std::pair<std::string, std::string> cases[] = {
      {"localhost:22", "korvale askpass: not a socket address: localhost:22\n"},
      {"192.168.1.5:4000", "korvale askpass: the askpass socket must be on this machine\n"},
      {"[::1]", "korvale askpass: not a socket address: [::1]\n"},
  };
  for (const auto& [socket, err] : cases) {
    const auto got = run_with(socket, {{"KORVALE_ASKPASS_TOKEN", "t"}}, Strings{"Password:"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, err);
  }
  // The address is acceptable here, so the missing token is what stops the call; nothing has to
  // listen on port 9.
  const auto no_token = run_with("127.0.0.1:9", {}, Strings{});
  EXPECT_EQ(no_token.err, "korvale askpass: no askpass token\n");
}

TEST(ToolAskpass, ADesktopThatIsNotListening) {
  // A port that was just free: nobody listens there.
  auto listener = sys::tcp_listen_loopback(0);
  const uint16_t port = listener->port;
  listener->fd.reset();
  const auto got = run_with("127.0.0.1:" + std::to_string(port), {{"KORVALE_ASKPASS_TOKEN", "t"}}, Strings{});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "korvale askpass: the desktop is not answering: Connection refused (os error 111)\n");
}

}  // namespace
}  // namespace korvale_cli::askpass
