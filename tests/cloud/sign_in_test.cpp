// Sign-in by code and by single sign-on against the stand-in, the loopback
// listener's checks, and the account's session over a store.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sys/socket.h>

#include <sstream>
#include <thread>

#include "account/loopback.h"
#include "account/session.h"
#include "account/sign_in.h"
#include "platform/sys/tcp.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

using account::Client;

// Keeps the session in a public field, so a test can look at it through a raw pointer after an
// Account has taken ownership of the store.
class MemorySession final : public account::SessionStore {
 public:
  std::expected<std::optional<std::string>, account::AccountError> get() override { return value; }
  std::expected<void, account::AccountError> set(std::string_view session) override {
    value = std::string(session);
    return {};
  }
  std::expected<void, account::AccountError> delete_() override {
    // Returns before the reset, so a refused deletion leaves the value in place.
    if (refuse_delete) return std::unexpected(account::AccountError::keychain_failed("no"));
    value.reset();
    return {};
  }
  std::expected<void, account::AccountError> available() override { return {}; }
  bool locked() override { return false; }
  std::optional<std::string> value;
  bool refuse_delete = false;
};

class CloudSignIn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.start()); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(service_.port()); }
  // Builds the address from the port on each call. After service_.stop() the port number is still
  // known but nothing listens there, which is how the offline test gets its failing client.
  Client client() const { return Client::with_redirects(base(), "1", 10); }

  // Declared before service_ because the service's options take its path. Members are destroyed in
  // reverse order, so the service has stopped before the directory object goes.
  test_support::TempDir dir_;
  // Only addresses at sso.example take the single sign-on way; the others in these tests get a
  // code. The false keeps the name endpoint on offer.
  cloud_standin::Service service_{cloud_standin::Options{dir_.path(), {"sso.example"}, false}};
};

TEST_F(CloudSignIn, ByCodeThenNameThenSignOut) {
  const Client c = client();
  auto start = account::begin_sign_in(c, "ada@example.org", std::nullopt);
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_FALSE(start->sso);
  // The code is not part of the start's answer, so the test reads it from the note the service
  // wrote for this address.
  const std::string code = test_support::read_text(dir_ / "mail" / "ada@example.org");

  // A wrong code must not use up the request: the same start->request is accepted with the right
  // code just below.
  auto wrong = account::finish_sign_in(c, "ada@example.org", start->request, "000", "dev/1", "box");
  EXPECT_EQ(wrong.error().message(), "that code is wrong or expired");
  auto session = account::finish_sign_in(c, "ada@example.org", start->request, code, "dev/1", "box");
  ASSERT_TRUE(session) << session.error().message();

  // The blanks around the name are there to be trimmed; the space inside it has to survive.
  auto who = account::set_name(c, *session, "  Ada Lovelace ");
  ASSERT_TRUE(who) << who.error().message();
  EXPECT_EQ(who->email, "ada@example.org");
  EXPECT_EQ(who->name, "Ada Lovelace");

  auto store = std::make_unique<MemorySession>();
  // Taken before the move. It stays usable as long as acct, the store's new owner, is alive.
  MemorySession* held = store.get();
  account::Account acct(c, std::move(store));
  ASSERT_TRUE(acct.keep_session(*session));
  EXPECT_EQ(held->value, *session);
  bool forgot = false;
  ASSERT_TRUE(acct.sign_out("dev/1", [&] { forgot = true; }));
  EXPECT_TRUE(forgot);
  EXPECT_FALSE(held->value);
  // The device id went into the path as one segment.
  EXPECT_NE(test_support::read_text(dir_ / "requests.log").find("DELETE /v1/devices/dev%2F1"), std::string::npos);
  // The test still has its copy of the token, so this shows that the sign-out ended the session at
  // the service too, not just in the local store.
  EXPECT_EQ(account::set_name(c, *session, "x").error().message(), "you are not signed in");
}

TEST_F(CloudSignIn, AServiceWithoutTheNameEndpoint) {
  // The second service works in the same directory, so the first one is stopped before it starts.
  service_.stop();
  cloud_standin::Service bare(cloud_standin::Options{dir_.path(), {}, true});
  ASSERT_TRUE(bare.start());
  const Client c = Client::with_redirects("http://127.0.0.1:" + std::to_string(bare.port()), "1", 10);
  // "tok" belongs to no session. Getting this message and not "you are not signed in" shows that
  // the missing endpoint is what gets reported.
  EXPECT_EQ(account::set_name(c, "tok", "x").error().message(),
            "your name can't be changed yet: the service doesn't offer it");
}

TEST_F(CloudSignIn, SignOutWhileOfflineStillDropsTheSessionAndLogsOnlyTheReason) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  auto previous = spdlog::default_logger();
  // The default logger is shared by the whole process, so the previous one is put back right after
  // the sign-out and before the checks.
  spdlog::set_default_logger(logger);
  auto store = std::make_unique<MemorySession>();
  store->value = "sess-secret-123";
  MemorySession* held = store.get();
  service_.stop();
  account::Account acct(client(), std::move(store));
  // Signing out counts as a success although the service cannot be reached; the device that stays
  // registered is only mentioned in the log.
  EXPECT_TRUE(acct.sign_out("dev"));
  spdlog::set_default_logger(previous);
  EXPECT_FALSE(held->value);
  EXPECT_NE(captured.str().find("this computer was not removed from the account reason=\"offline\""), std::string::npos)
      << captured.str();
  EXPECT_EQ(captured.str().find("sess-secret-123"), std::string::npos);
}

TEST_F(CloudSignIn, AKeychainThatRefusesTheDeletionEndsTheSignOut) {
  auto store = std::make_unique<MemorySession>();
  store->value = "s";
  store->refuse_delete = true;
  account::Account acct(client(), std::move(store));
  EXPECT_EQ(acct.sign_out("dev").error().message(), "the sign-in could not be kept in the system keychain: no");
  // The service is running here, so the absent DELETE means that sign_out gave up before calling
  // it, not that the call failed.
  EXPECT_EQ(test_support::read_text(dir_ / "requests.log").find("DELETE"), std::string::npos);
}

TEST_F(CloudSignIn, SingleSignOnThroughTheLoopbackListener) {
  const Client c = client();
  // Bound before the sign-in starts, because the start has to tell the service which port the
  // browser should return to.
  auto listener = account::loopback::SsoListener::bind();
  ASSERT_TRUE(listener);
  auto start = account::begin_sign_in(c, "grace@sso.example", listener->port());
  ASSERT_TRUE(start) << start.error().message();
  ASSERT_TRUE(start->sso);
  EXPECT_EQ(test_support::read_text(dir_ / "sso" / "grace@sso.example"), *start->sso);

  // Not finished before the browser came back.
  auto early = account::finish_sso(c, "grace@sso.example", start->request, "nothing", "d", "n");
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_FALSE(*early);

  // The browser: the service's start, then its redirect to the listener.
  std::optional<std::string> done;
  // The wait runs on its own thread because the browser's request below needs the listener to
  // answer it. The variable done is read only after the join, so the two threads never use it at
  // once.
  std::thread waiter([&] { done = listener->wait(std::chrono::seconds(10)); });
  // The base is empty because the sso value is already a full URL.
  auto browser = Client::with_redirects("", "browser", 5).perform({"GET", *start->sso, {}, {}});
  waiter.join();
  ASSERT_TRUE(browser) << browser.error().text();
  EXPECT_EQ(browser->status, 200);
  EXPECT_NE(browser->body.find(account::loopback::kFoundPage), std::string::npos);
  ASSERT_TRUE(done);
  auto session = account::finish_sso(c, "grace@sso.example", start->request, *done, "d", "n");
  ASSERT_TRUE(session && *session) << (session ? "pending" : session.error().message());
}

TEST(CloudSignInStart, AStartThatLeavesTheServiceOrLacksTheRequestIsRefused) {
  test_support::TempDir dir;
  cloud_standin::Service service(cloud_standin::Options{dir.path(), {}, false});
  ASSERT_TRUE(service.start());
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  // Each kind is a separate start answer under /fault/start/, chosen through the client's base
  // address, and all of them must end in the same message.
  for (const char* kind : {"elsewhere", "otherpath", "norequest"}) {
    const Client c = Client::with_redirects(base + "/fault/start/" + kind, "1", 10);
    auto start = account::begin_sign_in(c, "a@b.c", 1234);
    ASSERT_FALSE(start) << kind;
    EXPECT_EQ(start.error().message(), "the service sent an answer this version does not understand") << kind;
  }
  // The counterpart to the loop: the same path prefix with a well-formed answer is accepted, so
  // the refusals above come from the answers and not from the unusual base.
  const Client good = Client::with_redirects(base + "/fault/start/good", "1", 10);
  auto start = account::begin_sign_in(good, "a@b.c", 1234);
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_EQ(start->sso, base + "/fault/start/good/v1/sso/begin?r=1");
}

TEST(SsoListenerChecks, OnlyAValidReturnIsTaken) {
  const std::uint16_t port = 4321;
  const std::string host = "Host: 127.0.0.1:4321\r\n";
  // An expected nullopt means the head is refused; otherwise it is the exact value taken from
  // "done".
  struct Case {
    std::string head;
    std::optional<std::string> expected;
  };
  // Most rows change one thing in the first, valid head. The length limit is pinned from both
  // sides: 128 characters pass and 129 do not. An escape is refused and not decoded, so "a%41"
  // never becomes "aA". Header names match in any case, as the lower-case sec-fetch-dest row
  // shows, and with two "done" values the first counts.
  const std::vector<Case> cases = {
      {"GET /korvale/sso?done=abc_D-9 HTTP/1.1\r\n" + host + "\r\n", "abc_D-9"},
      {"GET /korvale/sso?done=abc HTTP/1.1\r\nHost: localhost:4321\r\n\r\n", std::nullopt},
      {"POST /korvale/sso?done=abc HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done=abc HTTP/1.1\r\n" + host + "Sec-Fetch-Dest: iframe\r\n\r\n", std::nullopt},
      {"GET /korvale/sso?done=abc HTTP/1.1\r\n" + host + "sec-fetch-dest: document\r\n\r\n", "abc"},
      {"GET /korvale/other?done=abc HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done= HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done=a%41 HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done=" + std::string(129, 'a') + " HTTP/1.1\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done=" + std::string(128, 'a') + " HTTP/1.1\r\n" + host + "\r\n", std::string(128, 'a')},
      {"GET /korvale/sso?x&done=first&done=second HTTP/1.1\r\n" + host + "\r\n", "first"},
      {"GET /korvale/sso?done=abc HTTP/1.1\r\nHost: 127.0.0.1:4322\r\n\r\n", std::nullopt},
      // The head is read as every listener here reads one: strictly.
      {"GET /korvale/sso?done=abc HTTP/1.1\nHost: 127.0.0.1:4321\n\n", std::nullopt},
      {"GET /korvale/sso?done=abc\r\n" + host + "\r\n", std::nullopt},
      {"GET /korvale/sso?done=abc HTTP/1.1\r\nHost : 127.0.0.1:4321\r\n\r\n", std::nullopt},
  };
  for (const Case& row : cases) EXPECT_EQ(account::loopback::secret_in(row.head, port), row.expected) << row.head;
}

TEST(SsoListenerChecks, ASilentClientGetsTheNothingPageAndTheWaitGoesOn) {
  auto listener = account::loopback::SsoListener::bind();
  ASSERT_TRUE(listener);
  // Connects but sends nothing, so the listener has no request head to judge.
  auto silent = sys::tcp_connect_loopback(listener->port(), std::chrono::seconds(2));
  ASSERT_TRUE(silent);
  // The wait ends at its 100 ms limit without a value: a connection alone does not count as a
  // return.
  EXPECT_FALSE(listener->wait(std::chrono::milliseconds(100)));
  char buffer[512] = {};
  // One byte is left unfilled in the zeroed buffer, so the text stays terminated for the
  // string_view below. A result of 0 would mean the connection was closed without a page.
  const ssize_t n = ::recv(silent->get(), buffer, sizeof buffer - 1, 0);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string_view(buffer).starts_with("HTTP/1.1 404 Not Found\r\n")) << buffer;
}

}  // namespace
