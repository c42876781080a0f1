#include "korvaled/server/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/crypto.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "host_wire/codec.h"
#include "korvaled/server/accept_loop.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/error.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvaled::server {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;
namespace body = host_wire::body;

// Bridge streams that only keep their note subscribers and web-address
// sinks, the way the real hubs do: a closed channel is dropped at the next
// send.
class NoteOnlyBridges : public ports::BridgeStreams {
 public:
  void announce(ports::NoteChange change) {
    std::lock_guard lock(mutex_);
    std::erase_if(notes_, [&](const auto& s) { return !s->send(change); });
  }
  size_t note_subscribers() {
    std::lock_guard lock(mutex_);
    return notes_.size();
  }
  size_t url_sinks() {
    std::lock_guard lock(mutex_);
    return sinks_.size();
  }
  bool open(const std::string& url) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [](const ports::UrlSink& s) { return !s.alive->load(); });
    while (!sinks_.empty()) {
      if (sinks_.back().send(url)) return true;
      sinks_.pop_back();
    }
    return false;
  }

  void subscribe_notes(std::uint64_t, ports::NoteSender sender) override {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(sender));
  }
  void add_url_sink(ports::UrlSink sink) override {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
  }
  void prune_url_sinks() override {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [](const ports::UrlSink& s) { return !s.alive->load(); });
  }

  void subscribe_intents(ports::IntentSender) override {}
  void complete_intent(const std::string&, const hw::canvas::IntentOutcome&) override {}

 private:
  std::mutex mutex_;
  std::vector<ports::NoteSender> notes_;
  std::vector<ports::UrlSink> sinks_;
};

// A relay whose items are never there, and whose rejections fail.
class MissingItems : public ports::BridgeRelay {
 public:
  ports::PortResult<std::vector<hw::bridge::OutboxItem>> outbox(const hw::bridge::LayerKey&) override {
    return std::unexpected(ports::not_found("no outbox"));
  }
  ports::PortResult<hw::bridge::ForwardOutcome> forward(const hw::bridge::LayerKey&, const std::string&,
                                                        const hw::bridge::OutboxItem&) override {
    return std::unexpected(ports::not_found("no layer"));
  }
  ports::PortResult<void> forward_ack(const hw::bridge::LayerKey&, const std::string& id) override {
    return std::unexpected(ports::not_found("no outbox item " + id));
  }
  ports::PortResult<void> forward_reject(const hw::bridge::LayerKey&, const std::string&, const std::string&) override {
    return std::unexpected(ports::internal("the outbox could not be saved"));
  }
};

// The service's accept loop on a socket of its own, in this process.
struct InProcessHost {
  explicit InProcessHost(std::optional<std::chrono::milliseconds> driver_silent_after = std::nullopt) {
    if (driver_silent_after) daemon->config.driver_silent_after = *driver_silent_after;
    // OpenSSL frees its per-thread state in an exit handler. Set up before
    // this host, that handler runs after the host's end has joined the
    // connection threads that hash with it, never under them.
    OPENSSL_init_crypto(0, nullptr);
    daemon->registry = std::make_shared<terminals::Registry>(77);
    daemon->token = "secret";
    daemon->bridges.streams = bridges;
    daemon->bridges.relay = std::make_shared<MissingItems>();
    auto fd = sys::unix_listen((temp / "k.sock").string(), 0600);
    EXPECT_TRUE(fd);
    listener = std::move(*fd);
    server = std::thread([fd = listener.get(), d = daemon] { serve(fd, d); });
  }
  // The end of the service, as korvaled's own: no thread is left behind.
  ~InProcessHost() {
    daemon->stop->request("the tests are over");
    server.join();
    daemon->connections->stop_reading();
    (void)daemon->connections->wait_closed_until(std::chrono::steady_clock::now() + 20s);
    daemon->connections->close_and_join();
  }
  // A connection of desktop `desktop_id` that asks to write.
  std::unique_ptr<testing::WireClient> attach(const std::string& desktop_id = "desk") {
    auto client = testing::WireClient::connect(temp / "k.sock");
    EXPECT_TRUE(client);
    EXPECT_TRUE((*client)->handshake());
    EXPECT_TRUE((*client)->attach(desktop_id, "secret"));
    return std::move(*client);
  }
  test_support::TempDir temp;
  std::shared_ptr<NoteOnlyBridges> bridges = std::make_shared<NoteOnlyBridges>();
  std::shared_ptr<Daemon> daemon = std::make_shared<Daemon>();
  sys::Fd listener;
  std::thread server;
};

size_t note_frames(testing::WireClient& client) {
  size_t n = 0;
  for (const auto& f : client.backlog()) n += std::holds_alternative<body::NoteChanged>(f.body);
  return n;
}

// One host serves every case of this suite, until the test program ends.
InProcessHost& host() {
  static InProcessHost shared;
  return shared;
}

TEST(Connection, RepeatedSubscribeReplacesTheEarlierOne) {
  auto client = host().attach();
  for (int i = 0; i < 3; ++i) {
    auto ok = client->call(body::NotesSubscribe{});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::get<body::Response>(*ok).payload.is_ok());
  }
  host().bridges->announce({"w", "c", 5});
  ASSERT_TRUE(client->push([](const hw::FrameBody& f) { return std::holds_alternative<body::NoteChanged>(f); }));
  // A ping answered after the change shows everything of it has arrived.
  ASSERT_TRUE(client->call(body::Ping{}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(note_frames(*client), 0u) << "the change came more than once";
}

// A desktop that sends requests but never reads the answers meets its own
// full socket: the host stops reading it rather than keeping every answer,
// and goes on serving the others.
TEST(Connection, ADesktopThatReadsNoAnswersIsNoLongerRead) {
  auto fd = sys::unix_connect((host().temp / "k.sock").string(), 5s);
  ASSERT_TRUE(fd);
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  hw::HostFrame ping;
  ping.request_id = 1;
  ping.body = body::Ping{};
  auto frame = hw::codec::encode_frame(ping);
  ASSERT_TRUE(frame);
  std::string burst;
  for (int i = 0; i < 1024; ++i) burst += *frame;
  size_t sent = 0;
  bool stopped = false;
  while (!stopped && sent < (32u << 20)) {
    // A short send leaves a frame cut: the next one goes on from there.
    const size_t at = sent % burst.size();
    const ssize_t n = ::send(fd->get(), burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR))
        << sys::Error::last().text() << " after " << sent << " bytes";
    // A busy host may only be slow: it has stopped when it takes nothing
    // for a good while.
    pollfd p{fd->get(), POLLOUT, 0};
    stopped = ::poll(&p, 1, 3000) == 0;
  }
  EXPECT_TRUE(stopped) << sent << " bytes of pings taken without an answer read";
  auto other = host().attach();
  EXPECT_TRUE(other->call(body::Ping{}));
}

// Pushes are not requests, so the reading pause does not hold them back: a
// desktop that subscribed and reads none of them is cut off at a bound.
TEST(Connection, ADesktopThatReadsNoneOfItsPushesIsClosed) {
  auto client = host().attach();
  ASSERT_TRUE(client->call(body::NotesSubscribe{}));
  client->hold_reading(true);
  // Notes until the service ends this, the only subscription left (twice
  // the bound at most).
  size_t announced = 0;
  const bool cut_off = test_support::wait_until([&] {
    for (int i = 0; i < 1000 && announced < 2 * kMaxFramesQueued; ++i) host().bridges->announce({"w", "c", announced++});
    return host().bridges->note_subscribers() == 0;
  });
  EXPECT_TRUE(cut_off) << announced << " notes announced";
  client->hold_reading(false);
  EXPECT_TRUE(client->wait_closed(20s));
  EXPECT_LT(note_frames(*client), announced);
  auto other = host().attach();
  EXPECT_TRUE(other->call(body::Ping{}));
}

// The driver's window stopped while its connection's threads run on: it
// reads all it is sent and its requests keep coming (each answered), but
// it answers none of the service's pings. The desktop waiting to drive is
// told, and told again once the answers held back arrive.
TEST(Connection, ADriverThatSendsRequestsButNoPongIsToldToTheDesktopWaitingToDrive) {
  InProcessHost local(2s);
  auto driver = local.attach("desk-a");
  auto waiting = local.attach("desk-b");
  const auto told = [&](bool answering, std::chrono::milliseconds limit) {
    return waiting
        ->push(
            [&](const hw::FrameBody& f) {
              const auto* state = std::get_if<body::DriverState>(&f);
              return state != nullptr && state->answering == answering;
            },
            limit)
        .has_value();
  };
  ASSERT_TRUE(test_support::wait_until([&] { return driver->pings_answered() >= 3; }, 60s))
      << "the driver was not asked";
  for (const auto& frame : waiting->backlog()) {
    EXPECT_FALSE(std::holds_alternative<body::DriverState>(frame.body)) << "told of a driver that answers";
  }

  driver->hold_pongs(true);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        EXPECT_TRUE(driver->call(body::Ping{})) << "a request of the driver went unanswered";
        return told(false, 20ms);
      },
      60s))
      << "the desktop waiting to drive was not told";
  driver->hold_pongs(false);
  EXPECT_TRUE(told(true, 60s)) << "nor told the driver answers again";
}

TEST(Connection, UrlSinksAreReplacedAndPrunedWithTheConnection) {
  const size_t before = host().bridges->url_sinks();
  {
    auto client = host().attach();
    ASSERT_TRUE(client->call(body::UrlsSubscribe{}));
    ASSERT_TRUE(client->call(body::UrlsSubscribe{}));
    EXPECT_EQ(host().bridges->url_sinks(), before + 1);
    EXPECT_TRUE(host().bridges->open("https://example.invalid/"));
    auto opened = client->push([](const hw::FrameBody& f) { return std::holds_alternative<body::OpenUrl>(f); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::get<body::OpenUrl>(*opened).url, "https://example.invalid/");
  }
  EXPECT_TRUE(test_support::wait_until([&] { return host().bridges->url_sinks() == before; }));
}

TEST(Connection, KindsWithoutTheirComponentAreNotServed) {
  auto client = host().attach();
  struct Case {
    hw::FrameBody request;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {body::AttentionSubscribe{}, "attention_subscribe"},
      {body::JournalQuery{0}, "journal_query"},
      {body::Pong{}, "pong"},
      {body::BridgeSync{}, "bridge_sync"},
      {body::BridgeQueue{{"w", "c", "base"}}, "bridge_queue"},
      {body::RelayPlan{{"w", "c", "base"}, {}}, "relay_plan"},
      {body::AskpassOffer{}, "askpass_offer"},
      {body::WorkspaceLoad{}, "workspace_load"},
      {body::WorkspaceSave{}, "workspace_save"},
      {body::PortalFrame{}, "portal_frame"},
  };
  for (const auto& c : cases) {
    auto answer = client->call(c.request);
    ASSERT_TRUE(answer) << c.kind;
    const auto* unsupported = std::get_if<body::UnsupportedOperation>(&*answer);
    ASSERT_NE(unsupported, nullptr) << c.kind;
    EXPECT_EQ(unsupported->operation, c.kind);
  }
  auto usage = client->call(body::UsageStatsClear{"me"});
  ASSERT_TRUE(usage);
  const auto* error = std::get<body::Response>(*usage).payload.error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, hw::ErrorCode::CapabilityUnavailable);
  EXPECT_EQ(error->message, "no usage statistics here");

  auto claim = client->call(body::RelayClaim{hw::bridge::LayerKey{"w", "c", "base"}});
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<hw::relay::grant::Granted>(std::get<body::RelayClaimed>(*claim).payload));
}

TEST(Connection, APortsFailureIsAnsweredWithItsOwnCode) {
  auto client = host().attach();
  struct Case {
    hw::FrameBody request;
    hw::ErrorCode code;
    std::string message;
  };
  const hw::bridge::LayerKey layer{"w", "c", "base"};
  const std::vector<Case> cases = {
      {body::ForwardAck{layer, "a1"}, hw::ErrorCode::NotFound, "bridge: no outbox item a1"},
      {body::ForwardReject{layer, "a1", "full"}, hw::ErrorCode::Internal, "bridge: the outbox could not be saved"},
      {body::BridgeOutbox{layer}, hw::ErrorCode::NotFound, "bridge: no outbox"},
      {body::BridgeForward{layer, "there", {}}, hw::ErrorCode::NotFound, "bridge: no layer"},
  };
  for (const auto& c : cases) {
    auto answer = client->call(c.request);
    ASSERT_TRUE(answer) << c.message;
    const auto* error = std::get<body::Response>(*answer).payload.error();
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(Connection, ConnectionNumbersCountUp) {
  const std::uint64_t first = NEXT_CONN.load();
  host().attach();
  host().attach();
  EXPECT_TRUE(test_support::wait_until([&] { return NEXT_CONN.load() == first + 2; }));
}

// A stream that stops inside a frame's length prefix ends its connection
// with the reader's own reason, told apart from a thread that did not start.
TEST(Connection, AStreamCutInsideAFrameEndsItWithTheReadersReason) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto stream = std::make_shared<sys::Fd>(ends[0]);
  {
    sys::Fd desktop(ends[1]);
    ASSERT_EQ(::send(desktop.get(), "\x10\x00", 2, MSG_NOSIGNAL), 2);
  }
  auto ended = handle_connection(stream, host().daemon);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), Error::Kind::Unreadable);
  EXPECT_EQ(ended.error().text(), "connection ended after 2 bytes of a length prefix");
}

// The end of the service as the server sees it: the accept loop returns once
// an accepted "shutdown" asks for the end (its answer sent), every
// connection then stops reading and ends, and every connection thread
// (readers, writers, streams) is joined, a connection that says nothing
// included.
TEST(AcceptLoop, TheEndClosesEveryConnectionAndJoinsItsThreads) {
  test_support::TempDir temp;
  auto daemon = std::make_shared<Daemon>();
  daemon->registry = std::make_shared<terminals::Registry>(78);
  daemon->token = "secret";
  auto bridges = std::make_shared<NoteOnlyBridges>();
  daemon->bridges.streams = bridges;
  auto listener = sys::unix_listen((temp / "k.sock").string(), 0600);
  ASSERT_TRUE(listener);
  std::promise<void> served;
  auto accepting = served.get_future();
  std::thread server([&, fd = listener->get()] {
    serve(fd, daemon);
    served.set_value();
  });

  auto desk = testing::WireClient::connect(temp / "k.sock");
  ASSERT_TRUE(desk);
  ASSERT_TRUE((*desk)->handshake());
  ASSERT_TRUE((*desk)->attach("desk", "secret"));
  ASSERT_TRUE((*desk)->call(body::NotesSubscribe{}));
  auto silent = testing::WireClient::connect(temp / "k.sock");
  ASSERT_TRUE(silent);
  ASSERT_TRUE((*desk)->call(body::Ping{}));
  // The silent one is in the listener's queue until the loop takes it.
  EXPECT_TRUE(test_support::wait_until([&] { return daemon->connections->threads().running() > 4u; }));

  auto answer = (*desk)->call(body::Shutdown{false});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<body::ShutdownAccepted>(*answer));
  // Waited for even when late: a test never leaves its thread behind.
  EXPECT_EQ(accepting.wait_for(20s), std::future_status::ready) << "the accept loop did not return";
  server.join();
  EXPECT_EQ(daemon->stop->reason(), "shutdown requested");

  daemon->connections->stop_reading();
  EXPECT_TRUE(daemon->connections->wait_closed_until(std::chrono::steady_clock::now() + 20s));
  daemon->connections->close_and_join();
  EXPECT_EQ(daemon->connections->threads().running(), 0u);
  EXPECT_TRUE((*desk)->wait_closed());
  EXPECT_TRUE((*silent)->wait_closed());
}

TEST(AcceptLoop, BacksOffWhenAcceptingFails) {
  EXPECT_EQ(accept_backoff(0), 0ms);
  EXPECT_EQ(accept_backoff(1), 10ms);
  EXPECT_EQ(accept_backoff(2), 20ms);
  EXPECT_EQ(accept_backoff(7), 640ms);
  EXPECT_EQ(accept_backoff(8), 1000ms);
  EXPECT_EQ(accept_backoff(1000), 1000ms);
}

}  // namespace
}  // namespace korvaled::server
