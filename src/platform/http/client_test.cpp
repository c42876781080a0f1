// The client against servers of the test's own on 127.0.0.1, each a plain
// socket that reads the request with the shared reader and writes the
// answer it is scripted to: the limits, the redirect rule, the address
// check and the body handed to a sink, as a caller meets them.
#include "platform/http/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/http/request_reader.h"
#include "platform/sys/tcp.h"

namespace http {
namespace {

using namespace std::chrono_literals;

struct Asked {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// Answers each request with what `script` writes for it; with no answer
// (an empty text) it holds the connection open until the test ends.
class Server {
 public:
  using Script = std::function<std::string(const Asked&)>;

  explicit Server(Script script) : script_(std::move(script)) {
    auto listener = sys::tcp_listen_loopback(0, 16);
    EXPECT_TRUE(listener) << listener.error().text();
    port_ = listener->port;
    fd_ = std::move(listener->fd);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stopping_ = true;
    thread_.join();
  }

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  std::uint16_t port() const { return port_; }
  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  void serve() {
    std::vector<sys::Fd> held;
    while (!stopping_) {
      auto accepted = sys::accept_for(fd_.get(), 50ms);
      if (!accepted || !*accepted) continue;
      sys::Fd connection = std::move(**accepted);
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      RequestReader reader(timed_socket(connection.get(), deadline), 16'384);
      auto head = reader.head();
      if (!head) continue;
      auto body = reader.body(*head, 1 << 20);
      Asked asked{head->method, head->target, head->headers, body.value_or("")};
      {
        std::lock_guard lock(mutex_);
        asked_.push_back(asked);
      }
      const std::string answer = script_(asked);
      if (answer.empty()) {
        held.push_back(std::move(connection));
        continue;
      }
      for (std::string_view rest = answer; !rest.empty();) {
        const ssize_t n = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
    }
  }

  Script script_;
  sys::Fd fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;
  std::thread thread_;
};

std::string answer(int status, std::string_view extra_headers, std::string_view body) {
  return fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status, body.size(),
                     extra_headers, body);
}

TEST(HttpClient, ABodyOverTheCapEndsTheCallWithTheStatusKnown) {
  const std::string large(1 << 20, 'x');
  Server server([&](const Asked&) { return answer(200, "", large); });
  const Options options{.time_limit = 10s, .body_cap = 1000};
  auto got = perform({"GET", server.url("/big"), {}, {}}, options);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body_too_large);
  EXPECT_EQ(got->body, "");

  auto fits = perform({"GET", server.url("/big"), {}, {}}, Options{.time_limit = 10s, .body_cap = large.size()});
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_FALSE(fits->body_too_large);
  EXPECT_EQ(fits->body, large);
}

TEST(HttpClient, ASinkTakesA2xxBodyInPiecesAndNeverAnErrorPage) {
  const std::string file(300'000, 'f');
  Server server([&](const Asked& asked) {
    return asked.target == "/file" ? answer(200, "", file) : answer(404, "", "<html>not here</html>");
  });
  std::string taken;
  int pieces = 0;
  const Options options{.time_limit = 10s, .body_cap = file.size(), .body_sink = [&](std::string_view piece) {
                          taken.append(piece);
                          ++pieces;
                          return true;
                        }};
  auto got = perform({"GET", server.url("/file"), {}, {}}, options);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(taken, file);
  EXPECT_EQ(got->streamed, file.size());
  EXPECT_EQ(got->body, "");
  EXPECT_GT(pieces, 1);

  taken.clear();
  auto missing = perform({"GET", server.url("/other"), {}, {}}, options);
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(taken, "");

  // A sink that cannot take more ends the call.
  const Options refusing{
      .time_limit = 10s, .body_cap = file.size(), .body_sink = [](std::string_view) { return false; }};
  auto stopped = perform({"GET", server.url("/file"), {}, {}}, refusing);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), Failure::Kind::Stopped);
}

TEST(HttpClient, RedirectsAreFollowedByTheRule) {
  Server other([](const Asked&) { return answer(200, "", "elsewhere"); });
  Server server([&](const Asked& asked) {
    const std::string& t = asked.target;
    if (t.starts_with("/hops/")) {
      const int left = std::stoi(t.substr(6));
      if (left == 0) return answer(200, "", "arrived");
      return answer(302, fmt::format("Location: /hops/{}\r\n", left - 1), "");
    }
    if (t == "/see-other") return answer(303, "Location: /landed\r\n", "");
    if (t == "/temporary") return answer(307, "Location: /landed\r\n", "");
    if (t == "/away") return answer(302, fmt::format("Location: {}\r\n", other.url("/x")), "");
    if (t == "/file") return answer(302, "Location: file:///etc/passwd\r\n", "");
    if (t == "/plain-elsewhere") return answer(302, "Location: http://elsewhere.korvale.test/\r\n", "");
    return answer(200, "", asked.method + " " + asked.body);
  });
  const Request post{"POST", server.url("/hops/3"), {{"authorization", "Bearer t"}, {"content-type", "x"}}, "{}"};
  const Options three{.time_limit = 10s, .max_redirects = 3};
  const Options two{.time_limit = 10s, .max_redirects = 2};
  const Options none{.time_limit = 10s};

  auto followed = perform(post, three);
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(perform(post, two).error(), Failure::too_many_redirects(2));
  auto kept = perform(post, none);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);

  auto see_other = perform({"POST", server.url("/see-other"), {{"content-type", "x"}}, "{}"}, three);
  ASSERT_TRUE(see_other);
  EXPECT_EQ(see_other->body, "GET ");
  auto temporary = perform({"POST", server.url("/temporary"), {{"content-type", "x"}}, "{}"}, three);
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->body, "POST {}");
  const auto landed = server.asked();
  EXPECT_FALSE(landed[landed.size() - 3].header("content-type")) << "a 303's GET carries no body type";
  EXPECT_EQ(landed.back().header("content-type"), "x");

  // The credentials stay with the first origin, here another port.
  ASSERT_TRUE(perform({"GET", server.url("/away"), {{"authorization", "Bearer t"}}, {}}, three));
  ASSERT_EQ(other.asked().size(), 1u);
  EXPECT_FALSE(other.asked()[0].header("authorization"));
  EXPECT_EQ(server.asked()[0].header("authorization"), "Bearer t");

  EXPECT_EQ(perform({"GET", server.url("/file"), {}, {}}, three).error().text(),
            "a file: address is not a web address; it was refused");
  EXPECT_EQ(perform({"GET", server.url("/plain-elsewhere"), {}, {}}, three).error().text(),
            "plain http is used only to this computer; the address was refused");
  // A download's rule: a redirect may lead to https alone, even here.
  const Options https_only{.max_redirects = 3, .addresses = {.redirects_https_only = true}};
  const size_t before = server.asked().size();
  EXPECT_EQ(perform({"GET", server.url("/hops/1"), {}, {}}, https_only).error(),
            Failure::redirected_to_plain_http(server.url("/hops/0")));
  EXPECT_EQ(server.asked().size(), before + 1) << "the refused address was asked";
}

TEST(HttpClient, AnAnswerThatNeverComesEndsAtTheTimeLimitOfTheWholeCall) {
  Server server([](const Asked& asked) {
    return asked.target == "/hang" ? std::string() : answer(302, "Location: /hang\r\n", "");
  });
  auto got = perform({"GET", server.url("/first"), {}, {}}, Options{.time_limit = 300ms, .max_redirects = 1});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Failure::Kind::TimedOut);
  EXPECT_EQ(server.asked().size(), 2u);
}

// The address checked is the one the socket connects to; a name that
// leads there (tests/companion's push tests, over TLS) is refused alike.
TEST(HttpClient, OnlyPublicAddressesAreConnectedToWhenAsked) {
  Server server([](const Asked&) { return answer(200, "", "local"); });
  Options options{.time_limit = 10s, .public_addresses_only = true};
  auto refused = perform({"GET", server.url("/x"), {}, {}}, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Failure::not_public("127.0.0.1"));
  EXPECT_TRUE(server.asked().empty());

  options.public_addresses_only = false;
  auto allowed = perform({"GET", server.url("/x"), {}, {}}, options);
  ASSERT_TRUE(allowed) << allowed.error().text();
  EXPECT_EQ(allowed->body, "local");
}

TEST(HttpClient, ProxiesComeFromTheEnvironmentUnlessTheCallerSaysNone) {
  Server proxy([](const Asked&) { return answer(200, "", "by the proxy"); });
  Server server([](const Asked&) { return answer(200, "", "direct"); });
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  ::setenv("no_proxy", "", 1);
  auto through = perform({"GET", server.url("/x"), {}, {}}, Options{.time_limit = 10s});
  auto direct =
      perform({"GET", server.url("/x"), {}, {}}, Options{.time_limit = 10s, .proxies_from_environment = false});
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  ASSERT_TRUE(through) << through.error().text();
  EXPECT_EQ(through->body, "by the proxy");
  ASSERT_EQ(proxy.asked().size(), 1u);
  EXPECT_EQ(proxy.asked()[0].target, server.url("/x"));
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_EQ(direct->body, "direct");
}

TEST(HttpClient, AddressesOutsideTheRuleAreRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(perform({"GET", "http://elsewhere.korvale.test/", {}, {}}, Options{}).error().kind(),
            Failure::Kind::Refused);
  Server server([](const Asked&) { return answer(200, "", ""); });
  const Options https_only{.addresses = {.plain_http_to_this_computer = false}};
  EXPECT_EQ(perform({"GET", server.url("/x"), {}, {}}, https_only).error().kind(), Failure::Kind::Refused);
  EXPECT_TRUE(server.asked().empty());
}

}  // namespace
}  // namespace http
