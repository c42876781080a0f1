#include "korvaled/hook/listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "platform/sys/tcp.h"
#include "test_support/test_support.h"

namespace korvaled::hook {
namespace {

using namespace std::chrono_literals;

class NoBridges final : public HookTarget {
 public:
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string&, const bridge_wire::WireRequest&) override {
    return std::nullopt;
  }
  std::optional<std::string> hook_refusal(const std::string&, const bridge_wire::WireRequest&) override {
    return std::nullopt;
  }
};

// This process's threads of exactly that name.
int threads_called(const std::string& name) {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (test_support::read_text(task.path() / "comm") == name + "\n") ++count;
  }
  return count;
}

// A request still arriving would hold its connection's thread for the whole
// ten-second deadline; the listener's stop ends it at once and joins it.
TEST(HookListener, StopEndsAConnectionWhoseRequestIsStillArriving) {
  auto listener = Listener::bind();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE((*listener)->serve(std::make_shared<NoBridges>()));
  auto agent = sys::tcp_connect_loopback((*listener)->port(), 5s);
  ASSERT_TRUE(agent);
  const std::string half = "POST /v1/hook HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::send(agent->get(), half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(test_support::wait_until([] { return threads_called("korvaled-hook") == 1; }));

  (*listener)->stop();
  EXPECT_EQ(threads_called("korvaled-hook"), 0);
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = ::recv(agent->get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400 ")) << answer;
}

}  // namespace
}  // namespace korvaled::hook
