// The telemetry sender against the stand-in service: what consent and the
// policy cap allow arrives, a queue is forgotten only after the service took
// it, and nothing received names a path, a token or the home folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/client.h"
#include "korvale-desktop/cloud/telemetry/sender.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace desktop_telemetry = korvale_desktop::cloud::telemetry;
using entitlement::TelemetryCap;

// Each test gets its own temporary folder holding both sides: the desktop's state under home and
// the service's files under cloud. What arrived is read back from the service's telemetry files,
// one per queue, so the tests compare bytes as received and not the sender's own account.
class TelemetrySender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address can be built only after the start, since the port is asked from the running
    // service. A failed start ends the test here, before its body runs.
    ASSERT_TRUE(cloud.start());
    base = "http://127.0.0.1:" + std::to_string(cloud.port());
  }

  // A run's telemetry as start-up leaves it: the consent, a heartbeat of an
  // unclean earlier run, and the app_started event.
  void set_up(desktop_telemetry::Telemetry& cell, telemetry::Consent consent) const {
    // The recorder keeps its queues in the state folder, so a later recorder over the same folder
    // finds them again. OnlyWhatConsentAndTheCapAllowIsSent relies on this.
    auto recorder = desktop_telemetry::recorder_for(state(), consent, "0.1.30");
    recorder.queue_heartbeat(false, "0.1.29");
    // 59 seconds past a full hour: the service must see the hour alone, 1767225600, without the
    // 59.
    recorder.record({.name = "app_started", .fields = {{"cold_start_ms", "840"}}}, 1767225600 + 59);
    std::lock_guard held(cell.mutex);
    cell.state.emplace(desktop_telemetry::State{.state_dir = state(), .recorder = std::move(recorder),
                                                .has_service = true});
  }

  // Sends on the calling thread and returns how many heartbeats and events went, so tests using it
  // need no waiting.
  desktop_telemetry::Sent send(desktop_telemetry::Telemetry& cell, TelemetryCap cap) const {
    return desktop_telemetry::send_queued(account::Client::with_redirects(base, "0.1.30", 10), cell, cap);
  }

  fs::path home() const { return dir / "home"; }
  fs::path state() const { return home() / ".local" / "share" / "korvale"; }
  fs::path received(const char* queue) const { return dir / "cloud" / "telemetry" / (std::string(queue) + ".jsonl"); }
  std::string received_all() const { return test_support::read_text(received("heartbeats")) + test_support::read_text(received("events")); }

  test_support::TempDir dir;
  // Declared after dir, so the service is destroyed before the folder it writes to is removed.
  cloud_standin::Service cloud{cloud_standin::Options{dir / "cloud", {}, false}};
  std::string base;
};

TEST_F(TelemetrySender, WithConsentTheServiceGetsTheHeartbeatAndAppStartedAtTheFirstSend) {
  // Its sender thread ends with it.
  auto cell = std::make_unique<desktop_telemetry::Telemetry>();
  // The queues must be filled before the sender starts, because its first send comes after one
  // millisecond and the next only six hours later.
  set_up(*cell, {.usage = true, .heartbeat = true});
  ASSERT_TRUE(
      desktop_telemetry::start(*cell, base, {.first = std::chrono::milliseconds(1), .every = std::chrono::hours(6)}));
  // The service's file is there before its line is: wait for the line's end.
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(received("events")).ends_with('\n'); }));
  // Read without a wait of its own: the test counts on heartbeats being sent before events, so a
  // finished events line means this one is there too.
  EXPECT_EQ(test_support::read_text(received("heartbeats")),
            R"({"heartbeats":[{"clean_exit":false,"os":"linux","version":[0,1,29]}]})" "\n");
  // The field recorded as the text "840" arrives as the number 840, and version "0.1.30" as three
  // numbers.
  EXPECT_EQ(test_support::read_text(received("events")),
            R"({"events":[{"event":{"event":"app_started","cold_start_ms":840},"hour":1767225600,"os":"linux",)"
            R"("version":[0,1,30]}]})" "\n");
  // Taken, so forgotten here.
  ASSERT_TRUE(test_support::wait_until([&] {
    // The sender thread is still running and shares this state, hence the lock. The wait is needed
    // because the service writes its line before the desktop has handled the answer.
    std::lock_guard held(cell->mutex);
    return cell->state->recorder.pending().empty() && cell->state->recorder.pending_heartbeats().empty();
  }));
}

TEST_F(TelemetrySender, OnlyWhatConsentAndTheCapAllowIsSent) {
  // The expected counts are heartbeats first, then events: {1, 0} means the heartbeat went and the
  // event stayed. Consent and cap both have to allow a kind before it is sent.
  const struct {
    const char* name;
    telemetry::Consent consent;
    TelemetryCap cap;
    desktop_telemetry::Sent sent;
  } cases[] = {
      {"everything allowed", {.usage = true, .heartbeat = true}, TelemetryCap::Usage, {1, 1}},
      {"consent off", {.usage = false, .heartbeat = false}, TelemetryCap::Usage, {0, 0}},
      {"cap off", {.usage = true, .heartbeat = true}, TelemetryCap::Off, {0, 0}},
      {"cap at heartbeats", {.usage = true, .heartbeat = true}, TelemetryCap::Heartbeat, {1, 0}},
      {"heartbeats only consented", {.usage = false, .heartbeat = true}, TelemetryCap::Usage, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without removing both folders, a queue kept by one case would be sent by the next, and the
    // file checks would find an earlier case's files.
    fs::remove_all(state());
    fs::remove_all(dir / "cloud" / "telemetry");
    // The queues as an earlier run with everything allowed left them.
    desktop_telemetry::Telemetry cell;
    set_up(cell, {.usage = true, .heartbeat = true});
    // Swaps in a recorder with this case's consent over the queues already stored, so consent is
    // tested at sending and not at recording.
    cell.state->recorder = desktop_telemetry::recorder_for(state(), c.consent, "0.1.30");
    EXPECT_EQ(send(cell, c.cap), c.sent);
    EXPECT_EQ(fs::exists(received("heartbeats")), c.sent.heartbeats > 0);
    EXPECT_EQ(fs::exists(received("events")), c.sent.events > 0);
    // What was not sent is still queued.
    EXPECT_EQ(cell.state->recorder.pending_heartbeats().size(), c.sent.heartbeats > 0 ? 0u : 1u);
    // Withheld entries are kept, not dropped: with consent off, both queues still hold their one
    // entry.
    EXPECT_EQ(cell.state->recorder.pending().size(), c.sent.events > 0 ? 0u : 1u);
  }
}

TEST_F(TelemetrySender, AQueueTheServiceRefusesIsKeptForTheNextSend) {
  desktop_telemetry::Telemetry cell;
  set_up(cell, {.usage = true, .heartbeat = true});
  test_support::write_file(dir / "cloud" / "telemetry" / "fail", "");
  EXPECT_EQ(send(cell, TelemetryCap::Usage), (desktop_telemetry::Sent{0, 0}));
  EXPECT_EQ(cell.state->recorder.pending_heartbeats().size(), 1u);
  EXPECT_EQ(cell.state->recorder.pending().size(), 1u);
  fs::remove(dir / "cloud" / "telemetry" / "fail");
  EXPECT_EQ(send(cell, TelemetryCap::Usage), (desktop_telemetry::Sent{1, 1}));
  // A third send finds nothing, which shows the accepted entries were not kept for sending twice.
  EXPECT_EQ(send(cell, TelemetryCap::Usage), (desktop_telemetry::Sent{0, 0}));
}

TEST_F(TelemetrySender, NothingReceivedNamesTheHomeFolderAPathOrAToken) {
  desktop_telemetry::Telemetry cell;
  set_up(cell, {.usage = true, .heartbeat = true});
  {
    std::lock_guard held(cell.mutex);
    // One hour after app_started's hour, so the events carry two different hours.
    cell.state->recorder.record({.name = "canvas_opened", .fields = {{"nodes", "12"}, {"layers", "2"}}}, 1767229200);
  }
  // Both events must have gone, or the search below would pass for lack of data.
  ASSERT_EQ(send(cell, TelemetryCap::Usage), (desktop_telemetry::Sent{1, 2}));
  // The request log is searched as well as the bodies.
  const std::string bytes = received_all() + test_support::read_text(dir / "cloud" / "requests.log");
  ASSERT_FALSE(bytes.empty());
  for (const std::string& secret : {home().string(), dir.path().string(), std::string("korvale/"),
                                    std::string("Bearer"), std::string("sess_"), std::string("/home/")}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
