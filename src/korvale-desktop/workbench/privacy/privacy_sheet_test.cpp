// The privacy sheet in a headless window over a real telemetry state in a
// temporary folder: what it shows under each ceiling and queue length, a
// choice saved to consent.json and the audit log, the queues a choice turns
// off, deleting what waits, and Escape.
#include "korvale-desktop/workbench/privacy/privacy_sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "korvale-desktop/workbench/privacy/waiting_rows.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::workbench::privacy {
namespace {

namespace fs = std::filesystem;
using entitlement::TelemetryCap;
using gui::testing::TestApp;
using gui::testing::TestWindow;
using namespace std::chrono_literals;

// The sheet is a view, not a window root, so this small root draws it as the main window would,
// filling the window.
struct Host {
  Host(gui::Cx<Host>& cx, PrivacySheetDeps deps)
      : sheet(cx.create<PrivacySheet>(ui_tokens::Palette::dark(), std::move(deps))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<PrivacySheet> sheet;
};

::telemetry::Heartbeat beat(bool clean) { return {.version = {1, 4, 2}, .os = ::telemetry::Os::Linux, .clean_exit = clean}; }
::telemetry::Envelope opened(int nodes) {
  // Field values are JSON text already: a number stands bare, while a string would carry its own
  // quotes.
  return {.event = {.name = "canvas_opened", .fields = {{"nodes", std::to_string(nodes)}, {"layers", "2"}}},
          .hour = 1767225600,
          .os = ::telemetry::Os::Linux,
          .version = {1, 4, 2}};
}

// Each test gets its own folder, telemetry state and window. The sheet works on the same shared
// state as the helpers, so a test can queue lines or swap the state behind it and check what the
// next frame shows.
class PrivacySheetTest : public ::testing::Test {
 protected:
  // The state is installed with both consents on, so a test that clicks a choice turns it off
  // first. The audit callback keeps each record as JSON, and the ceiling callback reads cap when
  // called, so a test may set cap just before opening.
  void SetUp() override {
    install({.usage = true, .heartbeat = true});
    ui_kit::icon::Assets::install(t.app());
    ui_kit::primitives::bind_keys(t.app(), "PrivacySheet");
    host = t.app().create<Host>(PrivacySheetDeps{.audit = [this](audit::Action a) { audited.push_back(a.to_json()); },
                                                 .ceiling = [this] { return cap; },
                                                 .telemetry = shared});
    w.emplace(t.open_window({900, 1000}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // Replaces the whole state, under the mutex the sheet itself takes. The version is fixed rather
  // than taken from the build, and has_service is false, which is why the sheet says that nothing
  // is sent.
  void install(::telemetry::Consent consent) {
    std::lock_guard held(shared->mutex);
    shared->state.emplace(cloud::telemetry::State{.state_dir = dir.path(),
                                           .recorder = cloud::telemetry::recorder_for(dir.path(), consent, "1.4.2"),
                                           .has_service = false});
  }
  // Leaves the shared object in place but without a state, which is what the sheet reports as not
  // loaded.
  void uninstall() {
    std::lock_guard held(shared->mutex);
    shared->state.reset();
  }
  // Writes the queue files directly, past the recorder, so the rows do not depend on what the
  // recorder would accept. Heartbeats alternate, starting with a clean one, and events carry
  // nodes=0, 1, 2 and so on, so a row's text tells its place in the queue.
  void queue(int heartbeats, int events) {
    std::string beats, outbox;
    for (int i = 0; i < heartbeats; ++i) beats += ::telemetry::heartbeat_line(beat(i % 2 == 0)) + "\n";
    for (int i = 0; i < events; ++i) outbox += ::telemetry::envelope_line(opened(i)) + "\n";
    // A count of zero leaves that file alone instead of emptying it; queue(0, 3) keeps whatever
    // heartbeats are there.
    if (heartbeats) test_support::write_file(dir / "telemetry" / "heartbeats.jsonl", beats);
    if (events) test_support::write_file(dir / "telemetry" / "outbox.jsonl", outbox);
  }
  gui::Handle<PrivacySheet> handle() { return host.read(t.app()).sheet; }
  const PrivacySheet& sheet() { return handle().read(t.app()); }
  // Opens through the entity's update, as the window does, then lets pending work finish so that
  // the sheet can be searched and clicked.
  void open() {
    handle().update(t.app(), [](PrivacySheet& s, auto& cx) { s.open(cx); });
    t.run_until_parked();
  }
  // Files written behind the sheet notify nobody, so a test that queues more while it is open must
  // ask for a frame itself.
  void redraw() {
    w->window().refresh();
    t.run_until_parked();
  }
  ::telemetry::Consent stored() {
    std::lock_guard held(shared->mutex);
    return shared->state->recorder.consent();
  }
  // The sheet's elements, one line each: id, role, name, and a choice's
  // checked state.
  std::string dump() {
    std::string out;
    // The prefix takes in every element of the sheet and leaves out the host.
    for (const auto& n : gui::testing::find_all(w->window(), "privacy-")) {
      out += fmt::format("{} {} \"{}\"", n.id, gui::role_name(n.role), n.name);
      if (n.access.checked) out += *n.access.checked ? " checked" : " unchecked";
      out += "\n";
    }
    return out;
  }
  // A missing element gives a marker rather than a crash, so a failed comparison shows that it was
  // not drawn.
  std::string text_of(const std::string& id) {
    auto n = w->find("#" + id);
    return n ? n->name : "<none>";
  }

  test_support::TempDir dir;
  // Made before host, because SetUp hands this same pointer to the sheet.
  std::shared_ptr<cloud::telemetry::Telemetry> shared = std::make_shared<cloud::telemetry::Telemetry>();
  TestApp t;
  gui::Handle<Host> host;
  // Optional because the window can only be opened once SetUp has made the host. Declared after
  // the app, it is destroyed before it.
  std::optional<TestWindow> w;
  TelemetryCap cap = TelemetryCap::Usage;
  std::vector<std::string> audited;
};

// Checks the plain functions behind the sheet without a window: which boxes are ticked and locked,
// and how each queued line reads.
TEST(PrivacyRows, ChoicesUnderEachCeilingAndTheRowTexts) {
  struct Case {
    std::optional<::telemetry::Consent> consent;
    TelemetryCap ceiling;
    Choices want;
  };
  const ::telemetry::Consent both{.usage = true, .heartbeat = true};
  // The wanted values are, in order, heartbeat ticked, usage ticked, heartbeat locked, usage
  // locked. A ceiling unticks what it locks: under Heartbeat a stored consent to both gives true,
  // false, false, true. No consent at all means heartbeat on and usage off, still subject to the
  // ceiling.
  const Case cases[] = {
      {both, TelemetryCap::Usage, {true, true, false, false}},
      {both, TelemetryCap::Heartbeat, {true, false, false, true}},
      {both, TelemetryCap::Off, {false, false, true, true}},
      {::telemetry::Consent{.usage = false, .heartbeat = false}, TelemetryCap::Usage, {false, false, false, false}},
      {std::nullopt, TelemetryCap::Usage, {true, false, false, false}},
      {std::nullopt, TelemetryCap::Off, {false, false, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(choices(c.consent, c.ceiling), c.want);

  EXPECT_EQ(heartbeat_row(beat(true)), "A session of 1.4.2 on linux: ended cleanly");
  EXPECT_EQ(heartbeat_row({.version = {0, 9, 10}, .os = ::telemetry::Os::Macos, .clean_exit = false}),
            "A session of 0.9.10 on macos: did not end cleanly");
  // Underscores in the event's name become spaces, and the fields follow in their stored order.
  EXPECT_EQ(event_row(opened(12)), "canvas opened: nodes=12, layers=2 (1.4.2)");
  // Without fields the colon goes too.
  EXPECT_EQ(event_row({.event = {.name = "usage_panel_opened", .fields = {}}, .version = {1, 4, 2}}),
            "usage panel opened (1.4.2)");
  // The quotes belong to the stored JSON value and are shown as they are.
  EXPECT_EQ(event_row({.event = {.name = "agent_started", .fields = {{"preset", "\"claude_code\""}}}, .version = {2, 0, 0}}),
            "agent started: preset=\"claude_code\" (2.0.0)");

  // Heartbeats first even when the events were queued earlier; each only
  // under its own consent.
  const std::vector<::telemetry::Heartbeat> beats{beat(true)};
  const std::vector<::telemetry::Envelope> events{opened(1)};
  // The same lists go in both times; only the consent decides which rows come out.
  EXPECT_EQ(waiting_rows(both, beats, events),
            (std::vector<std::string>{"A session of 1.4.2 on linux: ended cleanly", "canvas opened: nodes=1, layers=2 (1.4.2)"}));
  EXPECT_EQ(waiting_rows({.usage = true, .heartbeat = false}, beats, events),
            (std::vector<std::string>{"canvas opened: nodes=1, layers=2 (1.4.2)"}));
}

// Compares the whole sheet as text, so any change of wording, order, role or lock shows up here.
// The stored consent has both choices on, yet both are drawn unticked.
TEST_F(PrivacySheetTest, CeilingOffLocksBothChoicesAndStillListsTheQueues) {
  cap = TelemetryCap::Off;
  queue(1, 1);
  open();
  EXPECT_EQ(dump(),
            "privacy-sheet dialog \"Privacy\"\n"
            "privacy-title heading \"Privacy\"\n"
            "privacy-text-0 label \"Korvale works offline and never sends your code, prompts, file names or messages. "
            "You choose what else it may send.\"\n"
            "privacy-heartbeat check_box \"Send a crash heartbeat\" unchecked\n"
            "privacy-heartbeat-locked label \"Your organisation turned this off.\"\n"
            "privacy-text-1 label \"For each session: whether it ended cleanly, the version and the operating system. "
            "It shows when a release crashes more than the last one, so that release can be stopped. On unless you "
            "turn it off.\"\n"
            "privacy-usage check_box \"Share usage events\" unchecked\n"
            "privacy-usage-locked label \"Your organisation turned this off.\"\n"
            "privacy-text-2 label \"Which features are used, as counts and set values (an agent started, a review "
            "ran), to the hour. Never names, paths or text. Off unless you turn it on.\"\n"
            "privacy-waiting-heading heading \"Waiting to be sent\"\n"
            "privacy-waiting list \"Waiting to be sent\"\n"
            "privacy-item-0 list_item \"A session of 1.4.2 on linux: ended cleanly\"\n"
            "privacy-item-1 list_item \"canvas opened: nodes=0, layers=2 (1.4.2)\"\n"
            "privacy-text-3 label \"This build has no Korvale service, so nothing is sent.\"\n"
            "privacy-delete button \"Delete what is waiting\"\n"
            "privacy-close button \"Close\"\n")
      << dump();
  // A locked choice takes no click.
  w->click("#privacy-heartbeat");
  // Both the consent and the audit log are checked, as a click that saved the same values would
  // leave only the audit record behind.
  EXPECT_EQ(stored(), (::telemetry::Consent{.usage = true, .heartbeat = true}));
  EXPECT_TRUE(audited.empty());
}

// The usage box is drawn unticked because of the ceiling, not because of the stored choice. Saving
// what is drawn would wipe the user's own consent, so changing the heartbeat must carry the stored
// usage value along.
TEST_F(PrivacySheetTest, CeilingHeartbeatKeepsAStoredUsageConsentWhenTheHeartbeatChanges) {
  cap = TelemetryCap::Heartbeat;
  open();
  EXPECT_TRUE(w->find("#privacy-heartbeat")->access.checked.value_or(false));
  EXPECT_FALSE(w->find("#privacy-heartbeat-locked"));
  EXPECT_FALSE(w->find("#privacy-usage")->access.checked.value_or(true));
  EXPECT_TRUE(w->find("#privacy-usage-locked"));
  EXPECT_EQ(text_of("privacy-text-0"), "Nothing is waiting.");

  w->click("#privacy-heartbeat");
  // Usage stays true here although its box showed false.
  EXPECT_EQ(stored(), (::telemetry::Consent{.usage = true, .heartbeat = false}));
  // The exact bytes matter: the file has usage first, while the audit record below has heartbeat
  // first.
  EXPECT_EQ(test_support::read_text(dir / "telemetry" / "consent.json"),
            "{\n  \"usage\": true,\n  \"heartbeat\": false\n}\n");
  EXPECT_EQ(audited, std::vector<std::string>{R"({"kind":"telemetry_consent","heartbeat":false,"usage":true})"});
  EXPECT_FALSE(w->find("#privacy-heartbeat")->access.checked.value_or(true));
  EXPECT_FALSE(w->find("#privacy-message"));
}

// Tests both sides of the limit: 10 + 20 rows fit exactly, and 11 + 20 leave one over.
TEST_F(PrivacySheetTest, ThirtyRowsShowWholeAndTheThirtyFirstIsCounted) {
  queue(10, 20);
  open();
  EXPECT_EQ(gui::testing::find_all(w->window(), "privacy-item-").size(), 30u);
  EXPECT_EQ(text_of("privacy-item-0"), "A session of 1.4.2 on linux: ended cleanly");
  EXPECT_EQ(text_of("privacy-item-10"), "canvas opened: nodes=0, layers=2 (1.4.2)");
  // At the limit there must be no line counting the rest.
  EXPECT_FALSE(w->find(gui::Role::Label, "and 0 more"));

  queue(11, 20);
  redraw();
  EXPECT_EQ(gui::testing::find_all(w->window(), "privacy-item-").size(), 30u);
  // Eleven heartbeats take rows 0 to 10, so events start at row 11 and row 29 is event 29 - 11 =
  // 18. The row cut off is the last event, nodes=19.
  EXPECT_EQ(text_of("privacy-item-29"), "canvas opened: nodes=18, layers=2 (1.4.2)");
  EXPECT_TRUE(w->find(gui::Role::Label, "and 1 more"));
}

// Walks through off, on and off again, checking each time that only the queue of the choice just
// turned off goes.
TEST_F(PrivacySheetTest, TurningAChoiceOffRemovesItsQueueAndTurningItOnRemovesNothing) {
  queue(2, 3);
  open();
  EXPECT_EQ(gui::testing::find_all(w->window(), "privacy-item-").size(), 5u);
  w->click("#privacy-usage");
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "outbox.jsonl"));
  EXPECT_TRUE(fs::exists(dir / "telemetry" / "heartbeats.jsonl"));
  EXPECT_EQ(gui::testing::find_all(w->window(), "privacy-item-").size(), 2u);

  // The usage queue is filled again while usage is off, so that turning it on has something it
  // could wrongly remove.
  queue(0, 3);
  w->click("#privacy-usage");  // on again: nothing removed
  EXPECT_TRUE(fs::exists(dir / "telemetry" / "outbox.jsonl"));
  w->click("#privacy-heartbeat");
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "heartbeats.jsonl"));
  EXPECT_TRUE(fs::exists(dir / "telemetry" / "outbox.jsonl"));

  // The same values again still write an audit record.
  handle().update(t.app(), [](PrivacySheet& s, auto& cx) { s.set(true, false, cx); });
  // Three clicks and the direct call make four records, though the last one changed nothing.
  EXPECT_EQ(audited.size(), 4u);
  EXPECT_EQ(audited.back(), R"({"kind":"telemetry_consent","heartbeat":false,"usage":true})");
}

// A failed save must leave no half-made change: the recorder keeps the old consent, and no record
// claims a choice that was not stored.
TEST_F(PrivacySheetTest, AConsentThatCannotBeSavedChangesNothing) {
  // A plain file named telemetry stops the folder from being made, so consent.json has nowhere to
  // go.
  test_support::write_file(dir / "telemetry", "a file where the folder goes");
  open();
  w->click("#privacy-usage");
  EXPECT_TRUE(text_of("privacy-message").starts_with("could not save the choice: ")) << text_of("privacy-message");
  // This is the recorder's consent in memory, which must still agree with what was last in force.
  EXPECT_EQ(stored(), (::telemetry::Consent{.usage = true, .heartbeat = true}));
  EXPECT_TRUE(audited.empty());
  // An opening clears the message.
  open();
  EXPECT_FALSE(w->find("#privacy-message"));
}

// Goes through nothing waiting, one queue that cannot be removed, and both removed.
TEST_F(PrivacySheetTest, DeletingSaysDeletedOnlyWhenTheQueuesAreGone) {
  open();
  w->click("#privacy-delete");
  EXPECT_EQ(text_of("privacy-message"), "Deleted.") << "nothing waiting still deletes";

  // A queue that cannot be removed (a folder in the file's place): its
  // error, not "Deleted.".
  queue(1, 0);
  // The inner folder keeps outbox.jsonl from being removed as an empty directory would be, so
  // forgetting the events fails while the heartbeats can still go.
  fs::create_directories(dir / "telemetry" / "outbox.jsonl" / "inside");
  w->click("#privacy-delete");
  EXPECT_TRUE(text_of("privacy-message").starts_with("could not delete what is waiting: ")) << text_of("privacy-message");
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "heartbeats.jsonl")) << "the other queue still goes";
  // Clears the obstacle so that the same button can succeed and its message replace the error.
  fs::remove_all(dir / "telemetry" / "outbox.jsonl");
  queue(1, 1);
  w->click("#privacy-delete");
  EXPECT_EQ(text_of("privacy-message"), "Deleted.");
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "outbox.jsonl"));
  EXPECT_FALSE(fs::exists(dir / "telemetry" / "heartbeats.jsonl"));
  // Deleting what waits is no change of consent.
  EXPECT_EQ(stored(), (::telemetry::Consent{.usage = true, .heartbeat = true}));
}

// With no state there is no consent to read, so the sheet draws the defaults: heartbeat on, usage
// off. A click on a choice has nowhere to save to and says so.
TEST_F(PrivacySheetTest, WithoutTelemetryTheDefaultsShowAndAChoiceSaysSo) {
  uninstall();
  open();
  EXPECT_TRUE(w->find("#privacy-heartbeat")->access.checked.value_or(false));
  EXPECT_FALSE(w->find("#privacy-usage")->access.checked.value_or(true));
  EXPECT_EQ(text_of("privacy-text-0"), "Nothing is waiting.");
  w->click("#privacy-usage");
  EXPECT_EQ(text_of("privacy-message"), "telemetry is not loaded");
  w->click("#privacy-delete");
  EXPECT_EQ(text_of("privacy-message"), "Deleted.");
}

// Closing takes time, so the sheet passes through Leaving before Gone. Checks that a second Escape
// does no harm on the way and that opening again in the middle wins over the dismissal under way.
TEST_F(PrivacySheetTest, EscapeClosesAfterTheLeaveAndReopeningKeepsItOpen) {
  open();
  // Tab reaches the first choice without a click beforehand, which needs opening to have put the
  // keyboard in the sheet.
  w->key("tab");
  ASSERT_TRUE(w->find("#privacy-heartbeat")->focused);
  w->key("space");  // a focused choice takes the keyboard's click
  EXPECT_EQ(stored(), (::telemetry::Consent{.usage = true, .heartbeat = false}));
  w->key("escape");
  EXPECT_EQ(sheet().motion.state, ui_kit::motion::SheetState::Leaving);
  // Pressed again while leaving, Escape neither brings the sheet back nor ends it early.
  w->key("escape");
  EXPECT_EQ(sheet().motion.state, ui_kit::motion::SheetState::Leaving);
  open();
  // Long enough for the first dismissal to have finished; the sheet must still be open, so the
  // reopening has cancelled it.
  t.advance(200ms);
  EXPECT_EQ(sheet().motion.state, ui_kit::motion::SheetState::Open);
  w->key("escape");
  // The same 200 ms, now with nothing to stop it, takes the sheet to Gone, and it is no longer
  // drawn.
  t.advance(200ms);
  EXPECT_EQ(sheet().motion.state, ui_kit::motion::SheetState::Gone);
  EXPECT_FALSE(w->find("#privacy-sheet"));
}

}  // namespace
}  // namespace korvale_desktop::workbench::privacy
