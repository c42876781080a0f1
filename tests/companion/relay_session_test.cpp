// Relay clients of both roles through the stand-in relay, over TLS with the
// test's own CA: joins, sealed traffic the relay cannot read, presence,
// refusals, reconnection after a dropped connection, and replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "companion_client/client.h"
#include "relay_service.h"
#include "silent_port.h"
#include "test_support/test_support.h"

namespace {

using companion_client::CloudRelayClient;
using companion_client::CloudRelayEvent;
using companion_standin::RelayService;
using companion_wire::Message;
using companion_wire::Role;

// What one client reported, in order, for the test thread to wait on.
class Events {
 public:
  companion_client::EventCallback callback() {
    return [this](CloudRelayEvent e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      changed_.notify_all();
    };
  }

  // Waits (a generous deadline, never a measure) until `done` holds.
  bool wait(const std::function<bool(const std::vector<CloudRelayEvent>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(events_); });
  }

  template <typename Kind>
  bool wait_count(size_t n) {
    return wait([&](const auto& events) { return count<Kind>(events) >= n; });
  }

  template <typename Kind>
  static size_t count(const std::vector<CloudRelayEvent>& events) {
    size_t n = 0;
    for (const auto& e : events) n += std::holds_alternative<Kind>(e.value) ? 1 : 0;
    return n;
  }

  std::vector<CloudRelayEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<Message> messages() {
    std::vector<Message> out;
    for (const auto& e : all()) {
      if (const auto* m = std::get_if<CloudRelayEvent::Message>(&e.value)) out.push_back(m->message);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CloudRelayEvent> events_;
};

Message notice(int n) { return Message::Notice{"notice " + std::to_string(n)}; }

// How often the relay said that a desktop and one companion are there.
size_t times_both_present(const std::vector<CloudRelayEvent>& events) {
  return static_cast<size_t>(
      std::count(events.begin(), events.end(), CloudRelayEvent{CloudRelayEvent::Peers{true, 1}}));
}

bool both_present(const std::vector<CloudRelayEvent>& events) { return times_both_present(events) >= 1; }

bool present_again(const std::vector<CloudRelayEvent>& events) { return times_both_present(events) >= 2; }

// Whether `message` has been handed on.
std::function<bool(const std::vector<CloudRelayEvent>&)> handed_on(const Message& message) {
  return [message](const std::vector<CloudRelayEvent>& events) {
    return std::any_of(events.begin(), events.end(), [&](const CloudRelayEvent& e) {
      const auto* got = std::get_if<CloudRelayEvent::Message>(&e.value);
      return got != nullptr && got->message == message;
    });
  };
}

// The first session end reported.
CloudRelayEvent first_closed(const std::vector<CloudRelayEvent>& events) {
  const auto closed = std::find_if(events.begin(), events.end(), [](const CloudRelayEvent& e) {
    return std::holds_alternative<CloudRelayEvent::Closed>(e.value);
  });
  return closed == events.end() ? CloudRelayEvent{} : *closed;
}

// The waits one client reported, for the test thread to wait on.
class Waits {
 public:
  void add(uint32_t units) {
    std::lock_guard lock(mutex_);
    waits_.push_back(units);
    changed_.notify_all();
  }
  bool wait_count(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waits_.size() >= n; });
  }
  std::vector<uint32_t> all() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> waits_;
};

class CloudRelaySession : public testing::Test {
 protected:
  test_support::TempDir dir;
  companion_standin::TestCa ca = companion_standin::make_test_ca(dir.path().string());
  RelayService relay{ca};
  companion_client::seal::Pairing pairing = *companion_client::seal::Pairing::generate();
  companion_client::ClientOptions options{ca.ca_file};
  Events desktop_events;
  Events companion_events;

  CloudRelayClient start(Role role, Events& events, const std::string& url = {}) {
    return CloudRelayClient::start(url.empty() ? relay.url() : url, pairing, role, events.callback(), options);
  }
};

TEST_F(CloudRelaySession, BothEndsJoinAndExchangeSealedMessages) {
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Connected>(1));
  // Both learn that both are there.
  ASSERT_TRUE(desktop_events.wait(both_present));
  ASSERT_TRUE(companion_events.wait(both_present));

  const Message state = Message::State{
      "workstation-7", {}, {companion_wire::AgentStatus{"cv:1", "c", "claude", "idle"}}, true, {}, std::nullopt};
  desktop.send(state);
  companion.send(Message::Hello{"phone"});
  companion.send(Message::Approve{"cv:1"});
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(1));
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Message>(2));
  EXPECT_EQ(companion_events.messages(), std::vector<Message>{state});
  EXPECT_EQ(desktop_events.messages(), (std::vector<Message>{Message::Hello{"phone"}, Message::Approve{"cv:1"}}));

  for (const auto& join : relay.joins()) {
    EXPECT_EQ(join.channel, pairing.channel());
    EXPECT_EQ(join.protocol, 1u);
  }
  // The relay forwarded text it cannot read.
  for (const auto& data : relay.forwarded()) {
    EXPECT_EQ(data.find("workstation"), std::string::npos);
    EXPECT_EQ(data.find("phone"), std::string::npos);
  }
}

TEST_F(CloudRelaySession, ADroppedConnectionIsOpenedAgainWithNothingLostOrRepeated) {
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Connected>(1));
  ASSERT_TRUE(companion_events.wait(both_present));
  for (int n = 0; n < 5; ++n) desktop.send(notice(n));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(5));

  relay.drop_all();
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Closed>(1));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Closed>(1));
  // Both had joined, so each is back after its one-second wait.
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(2));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Connected>(2));
  ASSERT_TRUE(companion_events.wait(present_again));
  for (int n = 5; n < 10; ++n) desktop.send(notice(n));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(10));

  // A frame of the first session that comes again in the second is refused
  // by the window the client kept across them.
  const auto first = relay.forwarded().front();
  relay.inject(first, Role::companion);
  desktop.send(notice(10));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(11));

  std::vector<Message> expected;
  for (int n = 0; n <= 10; ++n) expected.push_back(notice(n));
  EXPECT_EQ(companion_events.messages(), expected);
  EXPECT_EQ(relay.joins().size(), 4u);
}

TEST_F(CloudRelaySession, TheWaitDoublesWhileNoSessionJoinsAndIsOneAgainAfterOneThatDid) {
  relay.refuse_connections(true);
  Waits waits;
  options.backoff_unit = std::chrono::milliseconds(5);
  options.on_backoff = [&](uint32_t units) {
    waits.add(units);
    // The seventh failure lets the next session through.
    if (waits.all().size() == 7) relay.refuse_connections(false);
  };
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
  EXPECT_EQ(Events::count<CloudRelayEvent::Closed>(desktop_events.all()), 7u);
  relay.drop_all();
  ASSERT_TRUE(waits.wait_count(8));
  EXPECT_EQ(waits.all(), (std::vector<uint32_t>{1, 2, 4, 8, 16, 30, 30, 1}));
}

TEST_F(CloudRelaySession, WhatIsHandedOverDuringTheWaitIsSentOnceAfterTheNextJoin) {
  CloudRelayClient companion = start(Role::companion, companion_events);
  std::atomic<CloudRelayClient*> desktop_client = nullptr;
  Waits waits;
  options.on_backoff = [&](uint32_t units) {
    waits.add(units);
    while (!desktop_client.load()) std::this_thread::yield();
    for (int n = 5; n < 10; ++n) desktop_client.load()->send(notice(n));
  };
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  desktop_client = &desktop;
  ASSERT_TRUE(companion_events.wait(both_present));
  for (int n = 0; n < 5; ++n) desktop.send(notice(n));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(5));

  // Only the desktop's connection breaks; the companion stays to receive.
  relay.drop(Role::desktop);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(2));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(10));
  desktop.send(notice(10));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(11));

  std::vector<Message> expected;
  for (int n = 0; n <= 10; ++n) expected.push_back(notice(n));
  EXPECT_EQ(companion_events.messages(), expected);
  EXPECT_EQ(waits.all(), std::vector<uint32_t>{1});
  EXPECT_EQ(Events::count<CloudRelayEvent::Closed>(companion_events.all()), 0u);
}

TEST_F(CloudRelaySession, ARelayThatStopsAnsweringPingsIsDroppedAndOpenedAgain) {
  options.ping_every = std::chrono::milliseconds(500);
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(desktop_events.wait(both_present));
  relay.stop_reading();
  // The frame the relay was waiting for is the last it reads.
  desktop.send(notice(0));
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Closed>(1));
  EXPECT_EQ(first_closed(desktop_events.all()),
            CloudRelayEvent{CloudRelayEvent::Closed{"the relay stopped answering pings"}});
  // The next session is read again, and carries messages. (The companion's
  // connection had a read under way, which goes on answering its pings.)
  ASSERT_TRUE(desktop_events.wait(present_again));
  desktop.send(notice(1));
  ASSERT_TRUE(companion_events.wait(handed_on(notice(1))));
}

TEST_F(CloudRelaySession, ARelayThatStopsReadingIsDroppedWhenAWriteWaitsTooLong) {
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Peers>(1));
  relay.stop_reading();
  // More than both ends' socket buffers hold.
  const std::string bulk(100'000, 'x');
  for (int n = 0; n < 200; ++n) desktop.send(Message::Notice{bulk});
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Closed>(1));
  EXPECT_EQ(first_closed(desktop_events.all()), CloudRelayEvent{CloudRelayEvent::Closed{"the relay stopped reading"}});
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(2));
}

TEST_F(CloudRelaySession, AFrameReplayedAfterARestartIsRefusedByTheKeptWindow) {
  CloudRelayClient companion = start(Role::companion, companion_events);
  std::string kept;
  {
    CloudRelayClient desktop = start(Role::desktop, desktop_events);
    ASSERT_TRUE(desktop_events.wait(both_present));
    companion.send(Message::Hello{"before"});
    ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Message>(1));
    kept = desktop.replay().to_text();
  }
  ASSERT_EQ(companion_client::seal::Replay::from_text(kept)->size(), 1u);
  const std::string old_frame = relay.forwarded().back();

  struct Case {
    bool keep_window;
    std::vector<Message> handed_on;
  };
  // Without the kept window the old frame is taken as new: the fault the
  // kept window is there for.
  for (const Case& c : {Case{true, {Message::Hello{"after"}}},
                        Case{false, {Message::Hello{"before"}, Message::Hello{"after"}}}}) {
    Events restarted;
    options.replay =
        c.keep_window ? *companion_client::seal::Replay::from_text(kept) : companion_client::seal::Replay();
    CloudRelayClient desktop = start(Role::desktop, restarted);
    ASSERT_TRUE(restarted.wait(both_present));
    relay.inject(old_frame, Role::desktop);
    companion.send(Message::Hello{"after"});
    ASSERT_TRUE(restarted.wait(handed_on(Message::Hello{"after"})));
    EXPECT_EQ(restarted.messages(), c.handed_on) << c.keep_window;
  }
}

TEST_F(CloudRelaySession, AFrameForwardedTwiceIsHandedOnOnce) {
  relay.forward_twice(true);
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Connected>(1));
  ASSERT_TRUE(desktop_events.wait(both_present));
  companion.send(Message::Deny{"cv:9"});
  companion.send(Message::PushUnsubscribe{});
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Message>(2));
  // The last message's duplicate came right behind it; one more message
  // after it proves the duplicate was read and dropped.
  companion.send(Message::Hello{"last"});
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Message>(3));
  EXPECT_EQ(desktop_events.messages(),
            (std::vector<Message>{Message::Deny{"cv:9"}, Message::PushUnsubscribe{}, Message::Hello{"last"}}));
  // Each second copy is reported refused, for its sender to be told.
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Refused>(3));
  for (const CloudRelayEvent& e : desktop_events.all()) {
    if (const auto* refused = std::get_if<CloudRelayEvent::Refused>(&e.value)) {
      EXPECT_EQ(refused->error, companion_client::seal::SealError::replayed());
    }
  }
}

// A device that names itself has every envelope carry the name, handed on
// with the message; the desktop keeps one window for the pairing whatever
// the names, so a frame of one device sent again under another name, or
// none, is refused.
TEST_F(CloudRelaySession, ASenderNameTravelsWithEveryEnvelopeAndThePairingKeepsOneWindow) {
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  options.sender = "phone-1";
  CloudRelayClient named = start(Role::companion, companion_events);
  options.sender.reset();
  Events unnamed_events;
  CloudRelayClient unnamed = start(Role::companion, unnamed_events);
  ASSERT_TRUE(desktop_events.wait([](const auto& events) {
    return std::count(events.begin(), events.end(), CloudRelayEvent{CloudRelayEvent::Peers{true, 2}}) >= 1;
  }));
  named.send(Message::Hello{"named"});
  ASSERT_TRUE(desktop_events.wait(handed_on(Message::Hello{"named"})));
  unnamed.send(Message::Hello{"unnamed"});
  ASSERT_TRUE(desktop_events.wait(handed_on(Message::Hello{"unnamed"})));
  std::vector<std::optional<std::string>> senders;
  for (const CloudRelayEvent& e : desktop_events.all()) {
    if (const auto* m = std::get_if<CloudRelayEvent::Message>(&e.value)) {
      senders.push_back(m->sender);
      EXPECT_NE(m->received_ms, 0u);
    }
  }
  EXPECT_EQ(senders, (std::vector<std::optional<std::string>>{"phone-1", std::nullopt}));
  const auto window = desktop.replay();
  ASSERT_EQ(window.size(), 2u);

  // An envelope one of them sent, sealed again under other names.
  const std::string id = window.entries().front().id;
  for (const std::optional<std::string>& other : {std::optional<std::string>("phone-2"), std::optional<std::string>()}) {
    const companion_wire::Envelope again{id, companion_client::now_ms(), Message::Hello{"named"}, other};
    relay.inject(*pairing.seal(Role::companion, again), Role::desktop);
  }
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Refused>(2));
  for (const CloudRelayEvent& e : desktop_events.all()) {
    if (const auto* refused = std::get_if<CloudRelayEvent::Refused>(&e.value)) {
      EXPECT_EQ(refused->error, companion_client::seal::SealError::replayed());
    }
  }
  EXPECT_EQ(desktop_events.messages().size(), 2u);
}

TEST_F(CloudRelaySession, AnOversizedMessageIsDroppedAndTheSessionGoesOn) {
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(desktop_events.wait(both_present));
  // Anyone on the channel can send 2 MiB (and a well-formed op around it);
  // the relay sets no limit.
  relay.inject(std::string(2 << 20, 'A'), Role::desktop);
  companion.send(Message::Hello{"after"});
  ASSERT_TRUE(desktop_events.wait(handed_on(Message::Hello{"after"})));
  const auto events = desktop_events.all();
  EXPECT_EQ(Events::count<CloudRelayEvent::Closed>(events), 0u)
      << std::get<CloudRelayEvent::Closed>(first_closed(events).value).reason;
  EXPECT_EQ(Events::count<CloudRelayEvent::Connected>(events), 1u);
  EXPECT_EQ(desktop_events.messages(), std::vector<Message>{Message::Hello{"after"}});
}

TEST_F(CloudRelaySession, ARefusedJoinIsReportedAndTriedAgain) {
  relay.reject_joins("no such pairing");
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Rejected>(2));
  const auto events = desktop_events.all();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], CloudRelayEvent{CloudRelayEvent::Connected{}});
  EXPECT_EQ(events[1], CloudRelayEvent{CloudRelayEvent::Rejected{"no such pairing"}});
  EXPECT_EQ(events[2], CloudRelayEvent{CloudRelayEvent::Connected{}});
  EXPECT_EQ(events[3], CloudRelayEvent{CloudRelayEvent::Rejected{"no such pairing"}});
}

TEST_F(CloudRelaySession, WhatWaitedForAFailedSessionIsDropped) {
  CloudRelayClient companion = start(Role::companion, companion_events);
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Connected>(1));

  // The first join is refused; what is handed over while that session is
  // reported (the event comes before the queue is cleared) is dropped with
  // it, and the next join is let through.
  relay.reject_joins("not now");
  std::atomic<CloudRelayClient*> desktop_client = nullptr;
  std::atomic<bool> armed = true;
  auto record = desktop_events.callback();
  CloudRelayClient desktop = CloudRelayClient::start(
      relay.url(), pairing, Role::desktop,
      [&](CloudRelayEvent e) {
        if (std::holds_alternative<CloudRelayEvent::Rejected>(e.value) && armed.exchange(false)) {
          relay.reject_joins(std::nullopt);
          while (!desktop_client.load()) std::this_thread::yield();
          desktop_client.load()->send(notice(0));
        }
        record(std::move(e));
      },
      options);
  desktop_client = &desktop;
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Rejected>(1));
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(2));
  ASSERT_TRUE(desktop_events.wait(both_present));
  desktop.send(notice(1));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(1));
  desktop.send(notice(2));
  ASSERT_TRUE(companion_events.wait_count<CloudRelayEvent::Message>(2));
  EXPECT_EQ(companion_events.messages(), (std::vector<Message>{notice(1), notice(2)}));
}

TEST_F(CloudRelaySession, StoppingAJoinedClientReportsNothingMore) {
  {
    CloudRelayClient desktop = start(Role::desktop, desktop_events);
    ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
  }
  const auto events = desktop_events.all();
  EXPECT_EQ(Events::count<CloudRelayEvent::Closed>(events), 0u);
  EXPECT_EQ(Events::count<CloudRelayEvent::Rejected>(events), 0u);
}

TEST_F(CloudRelaySession, AnUntrustedServerIsNeverJoined) {
  options.ca_file.clear();  // the system's store does not know the test's CA
  CloudRelayClient desktop = start(Role::desktop, desktop_events);
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Closed>(1));
  EXPECT_EQ(Events::count<CloudRelayEvent::Connected>(desktop_events.all()), 0u);
  EXPECT_TRUE(relay.joins().empty());
}

// A relay that cannot be reached, or whose certificate this computer does
// not trust, is said in the log with its reason, once however often the
// client tries again.
TEST_F(CloudRelaySession, ARelayNotReachedIsLoggedOnceWithTheReason) {
  diag::init_logging_with_files("info", {}, dir / "logs", "test");
  options.backoff_unit = std::chrono::milliseconds(10);
  const struct {
    const char* what;
    std::string url;
    std::string ca_file;
    const char* reason;
  } cases[] = {
      {"an untrusted certificate", relay.url(), "", "certificate verify failed"},
      {"nothing listening", "wss://127.0.0.1:1/v1/relay", ca.ca_file, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    options.ca_file = c.ca_file;
    Events events;
    {
      CloudRelayClient desktop = start(Role::desktop, events, c.url);
      ASSERT_TRUE(events.wait_count<CloudRelayEvent::Closed>(2));
    }
    const std::string log = diag::testing::logged(dir / "logs");
    const std::string said = "relay not reached url=" + c.url + " ";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
}

TEST_F(CloudRelaySession, EveryResolvedAddressIsTried) {
  // "localhost" may name ::1 first; the relay listens on 127.0.0.1 alone.
  CloudRelayClient desktop =
      start(Role::desktop, desktop_events, "wss://localhost:" + std::to_string(relay.port()) + "/v1/relay");
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Connected>(1));
}

TEST_F(CloudRelaySession, ARelayThatNeverAnswersTheHandshakeIsClosedAfterItsTimeOut) {
  companion_standin::SilentPort silent;
  CloudRelayClient desktop =
      start(Role::desktop, desktop_events, "wss://127.0.0.1:" + std::to_string(silent.port()) + "/v1/relay");
  ASSERT_TRUE(desktop_events.wait_count<CloudRelayEvent::Closed>(1));
  const auto events = desktop_events.all();
  EXPECT_EQ(Events::count<CloudRelayEvent::Connected>(events), 0u);
  EXPECT_NE(std::get<CloudRelayEvent::Closed>(events[0].value).reason.find("timeout"), std::string::npos)
      << std::get<CloudRelayEvent::Closed>(events[0].value).reason;
}

}  // namespace
