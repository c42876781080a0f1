// Pages that do not finish loading, against the real browser and a web
// server of the test's own that never ends its answer: the wait runs out
// as the page's failure, and the connection goes on.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cdp/browser.h"
#include "cdp/testing/browser_fixture.h"
#include "platform/sys/tcp.h"

#include <fmt/core.h>

namespace cdp {
namespace {

using namespace std::chrono_literals;

// On 127.0.0.1: "/begun" answers its head and the start of a body it never
// ends; any other path is never answered at all. Connections stay open
// until the server is dropped.
class EndlessServer {
 public:
  EndlessServer() : listener_(sys::tcp_listen_loopback().value()) {
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", listener_.port, path); }

 private:
  void serve() {
    std::vector<sys::Fd> open;
    while (!stop_) {
      auto accepted = sys::accept_for(listener_.fd.get(), 100ms);
      if (!accepted || !*accepted) continue;
      sys::Fd client = std::move(**accepted);
      char request[4096];
      pollfd ready{client.get(), POLLIN, 0};
      ssize_t got = ::poll(&ready, 1, 2000) > 0 ? ::recv(client.get(), request, sizeof request, 0) : 0;
      const std::string_view head(request, got > 0 ? static_cast<std::size_t>(got) : 0);
      if (head.starts_with("GET /begun ")) {
        const std::string_view begun =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 209715200\r\n\r\n"
            "<!doctype html><title>Begun</title><p>the first of 200 MB";
        (void)::send(client.get(), begun.data(), begun.size(), MSG_NOSIGNAL);
      }
      open.push_back(std::move(client));
    }
  }

  sys::TcpListener listener_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(CdpPageLoad, APageThatNeverFinishesLoadingSaysSo) {
  if (!testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  test_support::TempDir dir;
  EndlessServer server;
  testing::TestPages pages;
  LaunchOptions options;
  options.waits.reply = 3s;
  auto browser = Browser::launch(testing::sandboxless_browser(dir / "bin"), dir / "profile", options);
  ASSERT_TRUE(browser) << browser.error().display();
  auto opened = browser->open_page(false);
  ASSERT_TRUE(opened) << opened.error().display();
  std::optional<Page> kept(std::move(opened->page));
  Page& page = *kept;

  for (const char* path : {"/begun", "/silent"}) {
    auto went = page.navigate(server.url(path));
    ASSERT_FALSE(went) << path;
    EXPECT_EQ(went.error().kind, CdpError::Kind::Unloaded) << path;
    EXPECT_EQ(went.error().display(), "the page did not finish loading within 3 s") << path;
    // The connection is fine: the browser answers, and the same page loads
    // what does finish.
    auto listed = browser->pages();
    EXPECT_TRUE(listed) << listed.error().display();
    auto loaded = page.navigate(pages.url("/hello"));
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->title, "Hello");
  }
  const pid_t pid = browser->pid();
  kept.reset();
  browser = std::unexpected(CdpError::protocol("dropped"));
  EXPECT_TRUE(testing::browser_processes(pid, dir / "profile").empty());
}

}  // namespace
}  // namespace cdp
