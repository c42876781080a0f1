// The sync sheet in a headless window over the settings-sync worker and the
// stand-in: what it offers with no service, with the key unread, signed
// out, off, while a code is typed, while a change is written, on (before a
// round, after a good one, after a failed one), and where the code goes:
// on screen and to the clipboard while the sheet is open, nowhere once it
// has closed. Each test has a worker of its own: one desktop's life, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "platform/gui/testing/testing.h"
#include "secrets/testing/memory_store.h"
#include "sync_homes.h"
#include "sync_sheet_ui.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"

namespace {

namespace fs = std::filesystem;
namespace sync_ui = korvale_desktop::cloud::sync;
using korvale_desktop::cloud::sync::SyncSheet;
using sync_test::Sheet;
using namespace std::chrono_literals;

using Buttons = std::vector<std::string>;

TEST(SyncSheetText, TheAgeOfTheLastRound) {
  struct Case {
    std::uint64_t now;
    std::uint64_t last;
    const char* text;
  };
  constexpr std::uint64_t kBase = 1'700'000'000'000;
  for (const Case& c : {Case{kBase + 59'999, kBase, "just now"}, Case{kBase + 60'000, kBase, "1 min ago"},
                        Case{kBase + 3'599'999, kBase, "59 min ago"}, Case{kBase + 3'600'000, kBase, "1 h ago"},
                        Case{kBase + 90'000'000, kBase, "25 h ago"}, Case{kBase, kBase + 5'000, "just now"}}) {
    EXPECT_EQ(korvale_desktop::cloud::sync::age_text(c.now, c.last), c.text) << c.now - kBase;
  }
}

TEST(SyncSheetView, FollowsSyncFromNoServiceToOnAndOff) {
  test_support::TempDir logs;
  diag::init_logging_with_files("debug", {}, logs.path(), "test");
  std::atomic<korvale_desktop::cloud::sync::SignedIn> signed_in{korvale_desktop::cloud::sync::SignedIn::Unknown};
  const auto sync = std::make_shared<korvale_desktop::cloud::sync::SyncWorker>();
  Sheet ui(sync);

  // No service in this build: the sheet says so and offers only "Close".
  ui.open();
  EXPECT_TRUE(ui.has("sync-sheet"));
  EXPECT_EQ(ui.text("sync-title"), "Sync settings");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kNoService));
  EXPECT_EQ(ui.text("sync-message"), std::string(korvale_desktop::cloud::sync::kNoService));
  EXPECT_EQ(ui.buttons(), Buttons{"sync-close"});
  EXPECT_EQ(ui.read().code(), std::nullopt);

  test_support::TempDir service_dir;
  test_support::TempDir state;
  cloud_standin::Service service(cloud_standin::Options{.dir = service_dir.path()});
  ASSERT_TRUE(service.start());
  const account::Client client = account::Client::with_redirects(service.url(), "1", 10);
  const std::string ann = sync_test::sign_in(client, service_dir.path(), "ann@example.test", "here");
  auto store = std::make_unique<sync_test::MemorySession>();
  sync_test::MemorySession& session = *store;
  auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  keychain->set_locked(true);
  sync->start(state.path(), service.url(), std::make_shared<account::Account>(client, std::move(store)),
              {.keychain = keychain, .start_thread = false, .signed_in = [&] { return signed_in.load(); }});

  // The key not read yet, then a read that failed: why, and only "Close".
  ui.open();
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kReading));
  EXPECT_FALSE(sync->reread_key());
  ui.open();
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kReadFailed) + secrets::kLockedText);
  EXPECT_EQ(ui.buttons(), Buttons{"sync-close"});
  keychain->set_locked(false);
  ASSERT_TRUE(sync->reread_key());

  // Signed out: the sign-in text; turning on anyway makes no key.
  signed_in = korvale_desktop::cloud::sync::SignedIn::Out;
  ui.open();
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kSignInFirst));
  EXPECT_EQ(ui.buttons(), Buttons{"sync-close"});
  ui.act([](SyncSheet& s, auto& cx) { s.turn_on_new(cx); });
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kSignInFirst));
  EXPECT_TRUE(keychain->items().empty());

  // Off and usable: a code from another computer, or a new key.
  signed_in = korvale_desktop::cloud::sync::SignedIn::In;
  ui.open();
  EXPECT_EQ(ui.message(), "<none>");
  EXPECT_FALSE(ui.has("sync-message"));
  EXPECT_FALSE(ui.has("sync-status"));
  EXPECT_EQ(ui.buttons(), (Buttons{"sync-close", "sync-enter", "sync-on"}));
  for (const std::string& id : ui.buttons()) EXPECT_TRUE(ui.inside_sheet(id)) << id;
  EXPECT_TRUE(ui.one_row()) << "the main button stands alone on a line of its own";
  EXPECT_TRUE(ui.window_->window().contains_focused(ui.window_->find("#sync-sheet")->focus));

  // Entering a code: the field has the keyboard; what is not a code is
  // refused and taken out of the field.
  ui.click("sync-enter");
  EXPECT_TRUE(ui.read().entering());
  EXPECT_EQ(ui.buttons(), (Buttons{"sync-close", "sync-use"}));
  EXPECT_TRUE(ui.read().code_field().read(ui.t_.app()).focus_handle.is_focused(ui.window_->window()));
  const std::string code = sync_test::test_key(7).code();
  ASSERT_EQ(code.size(), 43u);
  for (const std::string& bad : {code.substr(0, 20) + " " + code.substr(20, 22), code + "=", code.substr(0, 42),
                                 code + "A", std::string("not a code")}) {
    ui.type_code(bad);
    ui.window_->key("enter");
    EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kNotACode)) << bad;
    EXPECT_EQ(ui.field_text(), "") << bad;
    EXPECT_TRUE(ui.read().entering());
  }
  EXPECT_TRUE(keychain->items().empty());

  // A code with white space around it is taken: kept, then on.
  ui.type_code("  " + code + "\n");
  ui.click("sync-use");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kOnWithCode));
  EXPECT_FALSE(ui.read().entering());
  EXPECT_EQ(keychain->items(), (std::map<std::string, std::string>{{"sync:key", code}}));
  EXPECT_TRUE(sync->status().on);
  ui.redraw();
  EXPECT_EQ(ui.text("sync-status"), "Sync is on; the first round runs within a minute.");
  EXPECT_EQ(ui.buttons(), (Buttons{"sync-close", "sync-show", "sync-off"}));
  EXPECT_TRUE(ui.one_row());
  EXPECT_FALSE(ui.has("sync-code"));

  // Shown again on this screen, and copied.
  ui.click("sync-show");
  EXPECT_EQ(ui.text("sync-code"), code);
  EXPECT_EQ(ui.buttons(), (Buttons{"sync-close", "sync-off"}));
  ui.click("sync-copy");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kCopied));
  // Said above the buttons, not under them.
  EXPECT_TRUE(ui.stands_above("sync-message", "sync-close"));
  const auto held = ui.t_.app().read_clipboard();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->text, code);

  // Rounds: one that went well, then one that failed.
  session.set(ann);
  sync->round();
  ASSERT_TRUE(sync->status().last_ok_ms);
  ui.redraw();
  EXPECT_EQ(ui.text("sync-status"), "Sync is on. Last synced just now.");
  EXPECT_FALSE(ui.has("sync-refused"));
  // A document sealed under another code: said apart, the round went well.
  ASSERT_TRUE(client.sync_put(ann, "agent-caps", sync_test::wall_ms(),
                              sync_test::test_key(9).seal("agent-caps", "{}").value()));
  sync->round();
  ui.redraw();
  EXPECT_EQ(ui.text("sync-status"), "Sync is on. Last synced just now.");
  EXPECT_EQ(ui.text("sync-refused"),
            "One document was refused, the others synced: Concurrency caps could not be opened with this "
            "computer's sync code: it was changed on its way, or another computer seals with a different code. It is "
            "asked for again each round.");
  service.stop();
  sync->round();
  const auto failed = sync->status();
  ASSERT_TRUE(failed.problem);
  ui.redraw();
  EXPECT_EQ(ui.text("sync-status"), "Sync is on, but the last round failed: " + *failed.problem);

  // Closed: the code is gone from the sheet and from everything drawn.
  ui.window_->key("escape");
  ui.settle();
  EXPECT_FALSE(ui.has("sync-sheet"));
  EXPECT_EQ(ui.read().code(), std::nullopt);
  EXPECT_EQ(ui.window_->dump_json().find(code), std::string::npos);

  // A change being written: only "Close", and the pending line.
  keychain->hold();
  auto reply = sync->turn_off();
  ASSERT_TRUE(reply);
  ui.open();
  EXPECT_EQ(ui.text("sync-pending"), "Turning sync off…");
  EXPECT_FALSE(ui.has("sync-status"));
  EXPECT_EQ(ui.buttons(), Buttons{"sync-close"});
  keychain->release();
  auto answer = reply->wait();
  ASSERT_TRUE(answer && *answer);
  ui.redraw();
  EXPECT_FALSE(ui.has("sync-pending"));
  EXPECT_EQ(ui.buttons(), (Buttons{"sync-close", "sync-enter", "sync-on"}));

  // A new key: its code is shown once kept.
  ui.click("sync-on");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kOnNew));
  ASSERT_TRUE(ui.read().code());
  const std::string fresh = *ui.read().code();
  EXPECT_EQ(keychain->items(), (std::map<std::string, std::string>{{"sync:key", fresh}}));
  EXPECT_EQ(ui.text("sync-code"), fresh);
  // The round a new key starts fails here (the service is down): the sheet
  // is drawn with its status line before the next click, or the buttons
  // would move under the pointer between press and release.
  ASSERT_TRUE(test_support::wait_until([&] { return sync->status().problem.has_value(); }));
  ui.redraw();

  // A keychain that refuses: its text, and sync stays on.
  keychain->set_locked(true);
  ui.click("sync-off");
  EXPECT_EQ(ui.message(), std::string("The keychain could not be used: ") + secrets::kLockedText);
  EXPECT_TRUE(sync->status().on);
  EXPECT_EQ(ui.text("sync-code"), fresh);
  keychain->set_locked(false);

  // Off: the code goes with it.
  ui.click("sync-off");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::sync::kOff));
  EXPECT_EQ(ui.read().code(), std::nullopt);
  EXPECT_FALSE(sync->status().on);
  EXPECT_TRUE(keychain->items().empty());

  // Neither code ever reached the log.
  const std::string logged = diag::testing::logged(logs.path());
  EXPECT_EQ(logged.find(code), std::string::npos);
  EXPECT_EQ(logged.find(fresh), std::string::npos);
}

// Closing twice does nothing the second time; opening while the sheet
// leaves keeps it shown; Escape in the code field closes it; with reduced
// motion it is gone at once.
TEST(SyncSheetView, ClosingAndOpeningAgain) {
  Sheet ui;
  ui.open();
  ui.act([](SyncSheet& s, auto& cx) {
    s.close(cx);
    s.close(cx);
  });
  EXPECT_EQ(ui.read().state(), ui_kit::motion::SheetState::Leaving);
  ui.open();
  ui.settle();
  EXPECT_TRUE(ui.read().shown());
  EXPECT_TRUE(ui.has("sync-sheet"));

  // Escape in the code field closes the sheet and takes the typed text.
  ui.act([](SyncSheet& s, auto& cx) { s.enter_code(cx); });
  ui.type_code("half a code");
  ASSERT_TRUE(ui.read().code_field().read(ui.t_.app()).focus_handle.is_focused(ui.window_->window()));
  ui.window_->key("escape");
  ui.settle();
  EXPECT_FALSE(ui.has("sync-sheet"));
  EXPECT_EQ(ui.field_text(), "");

  ui.open();
  ui.t_.app().set_reduced_motion(true);
  ui.act([](SyncSheet& s, auto& cx) { s.close(cx); });
  EXPECT_EQ(ui.read().state(), ui_kit::motion::SheetState::Gone);
  EXPECT_FALSE(ui.has("sync-sheet"));
}

TEST(SyncSheetView, AChangeAnotherComputerWonOverIsNamedAndCanBeBroughtBack) {
  sync_test::WorkerHomes homes;
  ASSERT_TRUE(homes.start_worker());
  const auto caps = [](const test_support::TempDir& d) { return d.path() / "agent-caps.json"; };
  const test_support::TempDir& here = homes.here;
  const test_support::TempDir& there = homes.there;

  test_support::write_file(caps(here), R"({"claude_code":2})");
  homes.here_round();
  homes.there_round();
  test_support::write_file(caps(there), R"({"claude_code":5})");
  homes.there_round();
  // Both changed it; the other computer's version stands here now.
  test_support::write_file(caps(here), R"({"claude_code":7})");
  homes.here_round();
  EXPECT_EQ(test_support::read_text(caps(here)), R"({"claude_code":5})");
  const auto& sync = homes.worker;
  const auto offered = sync->offers();
  ASSERT_EQ(offered.size(), 1u);
  const auto& kept = offered[0].kept;
  EXPECT_EQ(test_support::read_text(kept.copy), R"({"claude_code":7})");
  // Said once to the sheet that owns it.
  const auto owned = [](std::string_view d) { return d == "agent-caps"; };
  EXPECT_EQ(sync->take_untold(owned), (std::vector<settings_sync::KeptAside>{kept}));
  EXPECT_TRUE(sync->take_untold(owned).empty());

  Sheet ui(sync);
  ui.open();
  const std::string id = offered[0].id;
  EXPECT_EQ(ui.text("sync-offer-" + id),
            "Concurrency caps: another computer's version replaced this computer's change (your own version is "
            "kept). Bring mine back: claude_code 5 → 7. Both computers changed claude_code: this computer's goes "
                "over the other's, and the other computer is told. The next round sends it to your other computers.");
  ui.click("sync-take-" + id);
  EXPECT_EQ(ui.message(),
            "This computer's change is back, with the other computer's kept. Both computers changed "
            "claude_code: this computer's is kept there, and the other computer is told when the next "
            "round sends it.");
  EXPECT_FALSE(ui.has("sync-offer-" + id));
  // Written as the caps store writes it.
  const std::string seven = "{\n  \"claude_code\": 7\n}";
  EXPECT_EQ(test_support::read_text(caps(here)), seven);
  // The next rounds carry it to the other computer.
  homes.here_round();
  homes.there_round();
  EXPECT_EQ(test_support::read_text(caps(there)), seven);
}

}  // namespace
