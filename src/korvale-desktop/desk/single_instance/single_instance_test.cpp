/*
 * Runs the first and the later copy inside one test process, each test on its own temporary data
 * folder. FakeUi stands in for the UI thread: it drains the activation channel and acks or stays
 * silent, which decides whether start_with ends in Activated. Other tests go around hand_over and
 * write raw lines to the published port, to see which ones serve_connection answers. Locals are
 * declared instance first and FakeUi second, so the UI's thread is joined before the instance is
 * released.
 */
#include "korvale-desktop/desk/single_instance/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/sys/tcp.h"
#include "platform/sys/atomic_file.h"
#include "store/lock.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::single_instance {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// The UI side in a test: answers every activation it is given (or none,
// when told to stay silent) and keeps what it saw.
class FakeUi {
 public:
  // take_activations hands out the channel once, so an instance can have only one FakeUi; a second
  // would get null.
  FakeUi(Instance& instance, bool answer) : activations_(instance.take_activations()), answer_(answer) {
    thread_ = std::thread([this] {
      while (auto a = activations_->recv()) {
        {
          // Recorded before the ack is sent: when start_with returns Activated, the entry is
          // already there and tests can check it without waiting.
          std::lock_guard lock(mu_);
          seen_.push_back({a->version, a->args});
        }
        // When silent, `a` is destroyed at the end of the round with its ack unsent, which closes
        // the connection without a reply.
        if (answer_) a->ack.send(true);
      }
    });
  }
  ~FakeUi() {
    // Closing ends the blocking recv; joining first would wait forever.
    activations_->close();
    thread_.join();
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  Activations activations_;
  bool answer_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::vector<std::string>>> seen_;
  std::thread thread_;
};

// Null for an error and for the two other outcomes, so callers assert on the pointer before they
// use it.
std::unique_ptr<Instance> first(const std::filesystem::path& dir) {
  auto outcome = start(dir, "0.1.30");
  if (!outcome || !std::holds_alternative<First>(*outcome)) return nullptr;
  return std::move(std::get<First>(*outcome).instance);
}

uint16_t port_of(const std::filesystem::path& dir) {
  auto endpoint = json::read<Endpoint>(test_support::read_text(Files::in(dir).endpoint));
  return static_cast<uint16_t>(std::stoi(endpoint->address.substr(endpoint->address.find(':') + 1)));
}

std::string token_of(const std::filesystem::path& dir) { return test_support::read_text(Files::in(dir).token); }

// Sends raw bytes to the first copy and returns what it answered before
// closing the connection.
std::string talk(uint16_t port, const std::string& bytes) {
  auto conn = sys::tcp_connect_loopback(port, 2000ms);
  // A failed connect gets its own text, so it can't pass for a request that was refused, which
  // yields an empty string.
  if (!conn) return "<no connection>";
  (void)::send(conn->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = ::recv(conn->get(), buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  return reply;
}

TEST(SingleInstance, ALaterCopyBringsTheFirstForwardAndLeaves) {
  TempDir dir;
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);

  const Files files = Files::in(dir.path());
  auto endpoint = json::read<Endpoint>(test_support::read_text(files.endpoint));
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->schema, 1u);
  EXPECT_TRUE(endpoint->address.starts_with("127.0.0.1:")) << endpoint->address;
  EXPECT_EQ(endpoint->pid, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(endpoint->version, "0.1.30");
  const std::string token = token_of(dir.path());
  EXPECT_EQ(token.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(files.token.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Has to run before the later copy starts, since without an ack no attempt is confirmed.
  FakeUi ui(*instance, true);
  // The token argument start-up read from the environment goes last.
  auto later = start_with(dir.path(), "0.2.0", {"--x", activation_token_argument("", "id-7").value()});
  ASSERT_TRUE(later);
  EXPECT_TRUE(std::holds_alternative<Activated>(*later));
  // Exactly one entry shows that the first attempt was confirmed and no retry followed.
  ASSERT_EQ(ui.seen().size(), 1u);
  EXPECT_EQ(ui.seen()[0].first, "0.2.0");
  EXPECT_EQ(ui.seen()[0].second, (std::vector<std::string>{"--x", "--activation-token=id-7"}));
}

TEST(SingleInstance, AnotherDataFolderIsAnotherInstance) {
  TempDir a, b;
  auto one = first(a.path());
  auto two = first(b.path());
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  EXPECT_NE(port_of(a.path()), port_of(b.path()));
  EXPECT_NE(token_of(a.path()), token_of(b.path()));
}

TEST(SingleInstance, StaleFilesOfAnEndedCopyAreReplaced) {
  TempDir dir;
  const Files files = Files::in(dir.path());
  // Nobody holds the lock here, so the start below wins it and replaces both files; port 1 and the
  // run of 'a' are easy to tell from the new values.
  test_support::write_file(files.endpoint, R"({"schema":1,"address":"127.0.0.1:1","pid":1,"version":"0"})");
  test_support::write_file(files.token, std::string(64, 'a'));
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);
  EXPECT_NE(port_of(dir.path()), 1);
  EXPECT_NE(token_of(dir.path()), std::string(64, 'a'));
}

TEST(SingleInstance, ReleasingFreesTheLockAndRemovesTheEndpoint) {
  TempDir dir;
  // Compared with the count before the start, so other threads of that name in the process don't
  // matter.
  const size_t listening = test_support::threads_named("korvale-single-instance");
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::threads_named("korvale-single-instance") == listening + 1; }));
  const Files files = Files::in(dir.path());
  // The lock excludes a second acquire even within the same process, which is what lets these
  // tests play both copies.
  EXPECT_FALSE(store::WorkspaceLock::acquire(files.lock));
  instance.reset();
  // Its listening thread was joined before the lock went.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::threads_named("korvale-single-instance") == listening; }));
  EXPECT_FALSE(std::filesystem::exists(files.endpoint));
  EXPECT_FALSE(std::filesystem::exists(files.token));
  // Only the lock is freed; its file stays in place for the next copy to lock.
  EXPECT_TRUE(std::filesystem::exists(files.lock));
  EXPECT_TRUE(store::WorkspaceLock::acquire(files.lock));
}

TEST(SingleInstance, AWrongTokenGetsNoAnswerAndTheLaterCopyGivesUp) {
  TempDir dir;
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);
  FakeUi ui(*instance, true);
  // Changes the file but not the running copy, which compares against the token it keeps in
  // memory. Each attempt therefore sends a wrong token and is dropped before the UI sees it.
  sys::write_atomic(Files::in(dir.path()).token, std::string(64, 'b')).value();
  // Room for several attempts 100 ms apart, without the default wait of 15 s.
  auto later = start_with(dir.path(), "0.1.30", {}, StartTiming{.deadline = 600ms, .retry_pause = 100ms});
  ASSERT_TRUE(later);
  EXPECT_TRUE(std::holds_alternative<NotAnswering>(*later));
  EXPECT_TRUE(ui.seen().empty());
}

TEST(SingleInstance, ALaterCopyTakesOverWhenTheLockFreesWhileItWaits) {
  TempDir dir;
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);
  auto silent = std::make_unique<FakeUi>(*instance, false);
  auto later = std::async(std::launch::async, [&] { return start_with(dir.path(), "0.1.30", {}); });
  // Once the UI has seen a request, the later copy has surely found the lock held and is in its
  // retry loop; releasing earlier could let it win on its first try.
  ASSERT_TRUE(test_support::wait_until([&] { return !silent->seen().empty(); }, 20s));
  silent.reset();
  instance.reset();
  auto outcome = later.get();
  ASSERT_TRUE(outcome);
  // The outcome still owns the new instance, so the endpoint file checked next hasn't been removed
  // again.
  ASSERT_TRUE(std::holds_alternative<First>(*outcome));
  EXPECT_TRUE(std::filesystem::exists(Files::in(dir.path()).endpoint));
}

TEST(SingleInstance, RequestLinesAreCheckedBeforeTheUiHearsOfThem) {
  TempDir dir;
  auto instance = first(dir.path());
  ASSERT_TRUE(instance);
  FakeUi ui(*instance, true);
  const uint16_t port = port_of(dir.path());
  const std::string token = token_of(dir.path());
  const std::string reply = std::string(kReply) + "\n";
  const std::string prefix = R"({"v":1,"token":")" + token + R"(","op":"activate","version":")";

  // 4096 bytes with the line feed are read; 4097 are not.
  std::string exact = prefix;
  // The 3 is the closing quote, the brace and the line feed. With a 64-character token the prefix
  // is 109 bytes, so 3984 x's are added: 109 + 3984 + 3 = 4096.
  exact += std::string(4096 - exact.size() - 3, 'x') + "\"}\n";
  ASSERT_EQ(exact.size(), 4096u);
  EXPECT_EQ(talk(port, exact), reply);
  std::string over = prefix;
  // One x more puts the line feed at index 4096, the first one refused.
  over += std::string(4097 - over.size() - 3, 'x') + "\"}\n";
  EXPECT_EQ(talk(port, over), "");

  struct Case {
    std::string line;
    bool answered;
  };
  // The accepted lines cover a missing args, the array form and an unknown field. Among the
  // refused ones, the shifted token keeps its length of 64, so it is the byte comparison that
  // turns it down.
  const Case cases[] = {
      {prefix + "1\"}\n", true},  // no args
      {"[1,\"" + token + "\",\"activate\",\"1\",[\"a\"]]\n", true},
      {prefix + "1\",\"args\":[],\"more\":5}\n", true},
      {R"({"v":2,"token":")" + token + R"(","op":"activate","version":"1"})" "\n", false},
      {R"({"v":1,"token":")" + token + R"(","op":"quit","version":"1"})" "\n", false},
      {R"({"v":1,"token":")" + token.substr(1) + R"(x","op":"activate","version":"1"})" "\n", false},
      {R"({"v":1,"op":"activate","version":"1"})" "\n", false},
      {"not json\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(talk(port, c.line), c.answered ? reply : "") << c.line;
}

TEST(SingleInstance, Texts) {
  EXPECT_EQ(not_answering(std::nullopt),
            "Korvale is already running but isn't answering. Wait a moment, or close it and open Korvale again.");
  EXPECT_EQ(not_answering(std::filesystem::path("/data/k")),
            "Korvale is already running for the data folder /data/k but isn't answering. Wait a moment, or close it "
            "and open Korvale again.");
  EXPECT_EQ(activation_token_argument("", "s-1"), "--activation-token=s-1");
  // When both are set the first argument wins; the second counts only if the first is null or
  // empty.
  EXPECT_EQ(activation_token_argument("x-1", "s-1"), "--activation-token=x-1");
  EXPECT_EQ(activation_token_argument(nullptr, ""), std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::desk::single_instance
