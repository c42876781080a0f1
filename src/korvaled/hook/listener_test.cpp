// The hook endpoint's places on a real loopback listener: peers without a
// terminal's token give way to posts that carry one, posts over the places
// are answered 503, and the stop ends every connection and joins it.
#include "korvaled/hook/listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/tcp.h"
#include "test_support/test_support.h"

namespace korvaled::hook {
namespace {

using namespace std::chrono_literals;

// A bridge "w-1.sock" with one terminal, "terminal-3" with the token "good".
class OneTerminal final : public HookTarget {
 public:
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string& endpoint,
                                                      const bridge_wire::WireRequest& request) override {
    if (endpoint != "w-1.sock") return std::nullopt;
    if (!knows(request.auth)) return bridge_wire::WireResponse::Error{};
    return bridge_wire::WireResponse::AgentEventAccepted{};
  }
  std::optional<std::string> hook_refusal(const std::string&, const bridge_wire::WireRequest&) override {
    return std::nullopt;
  }
  bool knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) override {
    const bool known = endpoint == "w-1.sock" && knows(auth);
    if (known) ++terminals_seen;
    return known;
  }
  std::atomic<int> terminals_seen{0};

 private:
  static bool knows(const bridge_wire::WireAuth& auth) { return auth.peer_id == "terminal-3" && auth.token == "good"; }
};

const std::string kEvent = R"({"hook_event_name":"Stop"})";

// This process's threads of exactly that name.
int threads_called(const std::string& name) {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (test_support::read_text(task.path() / "comm") == name + "\n") ++count;
  }
  return count;
}

std::string head_of(const std::string& token, size_t length) {
  return "POST /v1/hook HTTP/1.1\r\nAuthorization: Bearer " + token +
         "\r\nX-Korvale-Peer: terminal-3\r\nX-Korvale-Bridge: /run/w-1.sock\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

class HookListener : public ::testing::Test {
 protected:
  void start(Times times) {
    auto bound = Listener::bind(times);
    ASSERT_TRUE(bound) << bound.error().text();
    listener_ = std::move(*bound);
    ASSERT_TRUE(listener_->serve(target_));
  }

  sys::Fd connect() {
    auto fd = sys::tcp_connect_loopback(listener_->port(), 5s);
    EXPECT_TRUE(fd) << fd.error().text();
    return fd ? std::move(*fd) : sys::Fd();
  }

  static void send(const sys::Fd& fd, std::string_view bytes) {
    ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the endpoint sends until it closes ("" when it closes at once).
  static std::string answer_of(const sys::Fd& fd) {
    std::string answer;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
      if (got <= 0) return answer;
      answer.append(buffer, static_cast<size_t>(got));
    }
  }

  std::string post(const std::string& token) {
    auto fd = connect();
    send(fd, head_of(token, kEvent.size()) + kEvent);
    return answer_of(fd);
  }

  std::shared_ptr<OneTerminal> target_ = std::make_shared<OneTerminal>();
  std::unique_ptr<Listener> listener_;
};

TEST_F(HookListener, PeersWithoutATokenGiveWayToAPostThatCarriesOne) {
  // Long enough that only the newcomers make the silent peers go.
  start(Times{30s, 30s});
  std::vector<sys::Fd> silent;
  for (int i = 0; i < kMaxConnections + 8; ++i) {
    silent.push_back(connect());
    send(silent.back(), "POST /v1/hook HTTP/1.1\r\n");
  }
  EXPECT_TRUE(post("good").starts_with("HTTP/1.1 200 OK\r\n"));
  // The first of the silent peers were the first to go.
  EXPECT_EQ(answer_of(silent.front()).find("200"), std::string::npos);
}

TEST_F(HookListener, WhenEveryPlaceHoldsATerminalsPostANewcomerIsAnswered503) {
  start(Times{30s, 30s});
  // Posts whose head is in and whose body has not come yet.
  std::vector<sys::Fd> slow;
  for (int i = 0; i < kMaxConnections; ++i) {
    slow.push_back(connect());
    send(slow.back(), head_of("good", kEvent.size()));
  }
  ASSERT_TRUE(test_support::wait_until([&] { return target_->terminals_seen.load() == kMaxConnections; }));

  const std::string busy = post("good");
  EXPECT_TRUE(busy.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << busy;
  EXPECT_NE(busy.find("\r\nConnection: close\r\n"), std::string::npos) << busy;
  EXPECT_TRUE(busy.ends_with(R"({"error":"the hook endpoint is busy; try again"})")) << busy;

  // None of the slow posts was cut.
  for (const auto& fd : slow) {
    send(fd, kEvent);
    EXPECT_TRUE(answer_of(fd).starts_with("HTTP/1.1 200 OK\r\n"));
  }
}

TEST_F(HookListener, OnlyAPostWithATerminalsTokenMayTakeLongerThanTheTokenTime) {
  start(Times{100ms, 30s});
  struct Case {
    std::string name;
    std::string token;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"the terminal's token", "good", "HTTP/1.1 200 OK\r\n"},
      {"another token", "bad", "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const auto& c : cases) {
    auto fd = connect();
    send(fd, head_of(c.token, kEvent.size()));
    std::this_thread::sleep_for(300ms);  // beyond the token time
    (void)::send(fd.get(), kEvent.data(), kEvent.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(answer_of(fd).starts_with(c.status)) << c.name;
  }
}

// A request that does not read as HTTP/1.1 is refused even with a
// terminal's token, and the connection ends there.
TEST_F(HookListener, AMalformedRequestIsAnswered400AndTheConnectionCloses) {
  start(Times{30s, 30s});
  const std::string good = head_of("good", kEvent.size()) + kEvent;
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string bytes = good;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  std::string bare_lf = good;
  for (size_t at = bare_lf.find("\r\n"); at != std::string::npos; at = bare_lf.find("\r\n", at)) bare_lf.erase(at, 1);
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"HTTP/2.0", replaced("HTTP/1.1", "HTTP/2.0")},
      {"bare LF line ends", bare_lf},
      {"a space before the colon", replaced("Content-Length:", "Content-Length :")},
  };
  for (const auto& c : cases) {
    auto fd = connect();
    const timeval limit{10, 0};
    ASSERT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    send(fd, c.bytes);
    const std::string answer = answer_of(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.name << ": " << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
    char byte = 0;
    errno = 0;
    const ssize_t more = ::recv(fd.get(), &byte, 1, 0);
    EXPECT_TRUE(more == 0 || (more < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << c.name << ": still open";
  }
  EXPECT_TRUE(post("good").starts_with("HTTP/1.1 200 OK\r\n")) << "a well-formed post is still taken";
}

// A terminal's post still arriving would hold its connection's thread for
// the whole deadline; the listener's stop ends it at once and joins it.
TEST_F(HookListener, StopEndsAConnectionWhoseRequestIsStillArriving) {
  start(Times{30s, 30s});
  auto agent = connect();
  send(agent, head_of("good", kEvent.size()));
  ASSERT_TRUE(test_support::wait_until([] { return threads_called("korvaled-hook") == 1; }));

  listener_->stop();
  EXPECT_EQ(threads_called("korvaled-hook"), 0);
  const std::string answer = answer_of(agent);
  EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400 ")) << answer;
}

}  // namespace
}  // namespace korvaled::hook
