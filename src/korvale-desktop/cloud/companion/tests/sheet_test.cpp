// The companion sheet in a headless window, over a companion of the test's
// own on the stand-in relay: what it shows in each state, pairing with its
// link and QR code, the two-press unpair, the prompts choice and the
// message line.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "korvale-desktop/cloud/companion/sheet/ago.h"
#include "korvale-desktop/cloud/companion/sheet/qr.h"
#include "korvale-desktop/cloud/companion/sheet/sheet.h"
#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/testing.h"
#include "korvale-desktop/cloud/companion/testing/rig.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::cloud::companion {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;

// Root view of the test window. It fills the window and holds the sheet as its one child, so a
// test can check both what is drawn, through selectors, and what the sheet keeps, through the
// handle.
struct Host {
  Host(gui::Cx<Host>& cx, CompanionSheet::Source source)
      : sheet(cx.create<CompanionSheet>(ui_tokens::Palette::dark(), std::move(source))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<CompanionSheet> sheet;
};

TEST(CompanionAgo, Thresholds) {
  // Far larger than the longest elapsed time below (three days is 259,200,000 ms), so the unsigned
  // `now - elapsed` cannot wrap.
  const uint64_t now = 100'000'000'000;
  // Boundaries are tried from both sides, and units round down: 3,599,999 ms is 59.99 minutes and
  // reads as 59, while one millisecond more turns into an hour.
  const std::pair<uint64_t, std::string> cases[] = {
      {59'999, "just now"},       {60'000, "1 min ago"},     {3'599'999, "59 min ago"},
      {3'600'000, "1 h ago"},     {86'399'999, "23 h ago"},  {86'400'000, "1 days ago"},
      {3 * 86'400'000, "3 days ago"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(ago(now - elapsed, now), text) << elapsed;
  // A time 5 s in the future, as a clock set back can produce, must read as recent. A plain
  // unsigned subtraction would wrap to an enormous age.
  EXPECT_EQ(ago(now + 5'000, now), "just now");
}

TEST(CompanionQr, SmallestVersionAtLevelM) {
  auto code = encode_qr("https://relay.example/#p=" + std::string(43, 'A'));
  ASSERT_TRUE(code);
  // A QR code is 17 + 4 × version modules wide, so version 4 gives 33, and `modules` holds one
  // entry for each cell of that square.
  EXPECT_EQ(code->width, 33u);  // version 4 holds 64 bytes at level M
  EXPECT_EQ(code->modules.size(), 33u * 33u);
  EXPECT_TRUE(code->modules[0]);  // the finder pattern's corner
  EXPECT_EQ(qr_side(33), 164);
  // Even the largest QR version holds 2,331 bytes at level M, so 3,000 bytes yield no code rather
  // than a cut-off one.
  EXPECT_FALSE(encode_qr(std::string(3000, 'x')));
}

// Drives one sheet over one companion. A test calls start() first, which opens the window, then
// open() for the sheet itself. Companion state is set or read through `shared`, and the results
// are read from the window by selector. Members are destroyed in reverse order, so the window goes
// first and the rig, with its relay and store, last.
class CompanionSheetTest : public ::testing::Test {
 protected:
  companion::testing::Rig rig;
  std::shared_ptr<companion::Shared> shared;
  TestApp t;
  gui::Handle<Host> host;
  std::optional<TestWindow> w;

  // `companion` may be null, which stands for one that never loaded. The sheet is given a function
  // that reads `shared` from the fixture when called, so `shared` is set before the host is
  // created.
  void start(std::shared_ptr<companion::Shared> companion) {
    shared = std::move(companion);
    ui_kit::icon::Assets::install(t.app());
    ui_kit::primitives::bind_keys(t.app(), "CompanionSheet");
    host = t.app().create<Host>([this] { return shared; });
    w.emplace(t.open_window({1000, 1200}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  gui::Handle<CompanionSheet> sheet() { return host.read(t.app()).sheet; }
  // Runs the work that opening queues before returning, so the checks that follow see a settled
  // sheet.
  void open() {
    sheet().update(t.app(), [](CompanionSheet& s, auto& cx) { s.open(cx); });
    t.run_until_parked();
  }
  // Gives the accessible value if the element has one, else its name. A missing element gives
  // nullopt, so comparing it with a string fails the check instead of crashing.
  std::optional<std::string> text_of(std::string_view selector) {
    auto node = w->find(selector);
    if (!node) return std::nullopt;
    return node->access.value.value_or(node->name);
  }
  // Puts a pairing straight into the companion's pending list, without the keychain or the relay.
  // It is stamped with the current time, so its row reads "paired just now".
  std::string pending(std::string id, std::vector<std::string> devices = {}) {
    std::lock_guard lock(shared->mutex);
    shared->value.pending.push_back({.id = id, .devices = std::move(devices), .created_ms = companion_client::now_ms()});
    return id;
  }
};

TEST_F(CompanionSheetTest, NothingPairedShowsTheEmptyStateAndPairButton) {
  start(rig.make_companion());
  // The window is up but the sheet has not been opened, so nothing of it may be drawn yet.
  EXPECT_FALSE(w->find("#companion-sheet"));
  open();
  EXPECT_EQ(w->find("#companion-sheet")->bounds.size.width, 440);
  EXPECT_EQ(text_of("#companion-title"), "Companion");
  EXPECT_TRUE(text_of("#companion-text0")->starts_with("See what your agents need"));
  EXPECT_TRUE(w->find("#companion-empty"));
  EXPECT_TRUE(w->find("#companion-pairings"));
  EXPECT_TRUE(w->find("#companion-pair"));
  EXPECT_TRUE(w->find("#companion-close"));
  EXPECT_FALSE(w->find("#companion-message"));
  EXPECT_FALSE(w->find("#companion-pairing"));
}

TEST_F(CompanionSheetTest, NeverLoadedOffersPairingAndSaysWhyNot) {
  start(nullptr);
  open();
  EXPECT_FALSE(w->find("#companion-pairing"));
  // With no companion the button is still offered, and pressing it gives the reason. With no
  // relay, in the next test, the button is absent and the reason shows on opening.
  w->click("#companion-pair");
  EXPECT_EQ(text_of("#companion-message"), std::string(companion::kNotLoaded));
}

TEST_F(CompanionSheetTest, NoRelayHidesPairingAndSaysSo) {
  start(rig.make_companion(""));
  open();
  EXPECT_EQ(text_of("#companion-message"), std::string(companion::kNoRelay));
  EXPECT_FALSE(w->find("#companion-pair"));
}

TEST_F(CompanionSheetTest, PairingShowsTheLinkAndCodeOnlyUntilTheSheetCloses) {
  start(rig.make_companion());
  open();
  w->click("#companion-pair");
  t.run_until_parked();
  ASSERT_EQ(text_of("#companion-message"), std::string(kPaired));
  const auto link = text_of("#companion-link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->starts_with(rig.relay_base() + "/#p="));
  // Encoding the shown link again gives the modules to compare with, which proves that the drawn
  // code carries this very link.
  const auto made = encode_qr(*link);
  EXPECT_EQ(w->find("#companion-qr")->bounds.size.width, qr_side(made->width));
  const auto& kept = sheet().read(t.app()).new_pairing;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->modules, made->modules);
  EXPECT_FALSE(w->find("#companion-empty"));
  // The row's id is the pairing's channel, recovered here from the link alone.
  const std::string id = companion_client::seal::Pairing::from_code(*link)->channel();
  EXPECT_TRUE(w->find("#pairing-" + id));
  // Its session reaches the relay; no device has opened the link yet.
  ASSERT_TRUE(test_support::wait_until([&] {
    // Two clocks are at work: wait_until gives the relay's threads real time, while advance moves
    // the window's test clock so that the sheet looks at the companion again.
    t.advance(kWatchEvery);
    return text_of("#companion-text1") == "Paired just now · no device has it open now";
  })) << text_of("#companion-text1").value_or("no line");
  EXPECT_FALSE(w->find("#companion-unreached")) << "the relay is reached";

  w->click("#companion-copy");
  EXPECT_EQ(t.platform().read_clipboard()->text, *link);
  EXPECT_EQ(text_of("#companion-message"), std::string(kCopied));

  // Closed and opened again at once: the link stays; closed for good: gone.
  w->key("escape");
  open();
  // Long enough for the earlier close to finish had reopening not overtaken it. The same 200 ms
  // without reopening, below, removes both the sheet and the link.
  t.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(w->find("#companion-link"));
  w->click("#companion-close");
  t.advance(std::chrono::milliseconds(200));
  t.run_until_parked();
  EXPECT_FALSE(w->find("#companion-sheet"));
  open();
  EXPECT_FALSE(w->find("#companion-link"));
  // Closing forgets the link, not the pairing.
  EXPECT_TRUE(w->find("#pairing-" + id));
}

// A page address too long for any QR code: the pairing is made but cannot
// be shown, and the sheet says why and what to do, not a variable's name.
TEST_F(CompanionSheetTest, ALinkTooLongForAQrCodeSaysWhyAndWhatToDo) {
  start(rig.make_companion());
  {
    // The link is built on this address, so 4,000 extra characters push it past what a QR code can
    // hold. The lock is needed because other threads use the same state.
    std::lock_guard lock(shared->mutex);
    shared->value.companion_url = "https://companion.example/" + std::string(4000, 'p');
  }
  open();
  w->click("#companion-pair");
  t.run_until_parked();
  EXPECT_EQ(text_of("#companion-message"), std::string(kTooLongForQr));
  EXPECT_EQ(text_of("#companion-message")->find("KORVALE_"), std::string::npos);
  EXPECT_FALSE(sheet().read(t.app()).new_pairing);
  EXPECT_FALSE(w->find("#companion-qr"));
}

TEST_F(CompanionSheetTest, UnpairTakesTwoPressesOnTheSameRow) {
  start(rig.make_companion());
  const std::string a = pending("aaaa", {"Phone", "Laptop"});
  const std::string b = pending("bbbb");
  open();
  EXPECT_EQ(text_of("#pairing-aaaa"), "Phone, Laptop, paired just now, not connected yet");
  EXPECT_EQ(text_of("#pairing-bbbb"), "not opened yet, paired just now, not connected yet");
  // The first press just arms the row and changes its label. Arming another row, or starting a
  // pairing, disarms it, so a second press cannot remove a pairing the user has moved away from.
  w->click("#pairing-unpair-aaaa");
  EXPECT_EQ(text_of("#pairing-unpair-aaaa"), "Unpair it");
  w->click("#pairing-unpair-bbbb");
  EXPECT_EQ(text_of("#pairing-unpair-aaaa"), "Unpair");
  EXPECT_EQ(text_of("#pairing-unpair-bbbb"), "Unpair it");
  sheet().update(t.app(), [](CompanionSheet& s, auto& cx) { s.pair(cx); });
  t.run_until_parked();
  EXPECT_EQ(text_of("#pairing-unpair-bbbb"), "Unpair");
  // Gives the row a stored secret, so the count of zero at the end shows that unpairing removed
  // it.
  ASSERT_TRUE(rig.store->set("companion", "aaaa", "x"));
  w->click("#pairing-unpair-aaaa");
  w->click("#pairing-unpair-aaaa");
  t.run_until_parked();
  EXPECT_EQ(text_of("#companion-message"), std::string(kUnpaired));
  EXPECT_FALSE(w->find("#pairing-aaaa"));
  EXPECT_FALSE(w->find("#companion-link")) << "a successful unpairing forgets the new link";
  EXPECT_EQ(rig.store->items().count("companion:aaaa"), 0u);
}

TEST_F(CompanionSheetTest, AnUnpairingUnderWayIsMarkedUntilItsAnswer) {
  start(rig.make_companion());
  pending("aaaa");
  open();
  w->click("#pairing-unpair-aaaa");
  // The store now keeps the job waiting, which holds the unpairing half done long enough to look
  // at it.
  rig.store->hold();
  // Not parked while the keychain holds the job: the wait for its answer is
  // the background task's.
  sheet().update(t.app(), [](CompanionSheet& s, auto& cx) { s.unpair("aaaa", cx); });
  ASSERT_TRUE(test_support::wait_until([&] { return rig.store->waiting() == 1; }));
  EXPECT_TRUE(companion::pairings(*shared).at(0).unpairing);
  // A second request is answered at once with text while the first is still waiting. The row stays
  // listed, marked as unpairing, until the store answers.
  EXPECT_EQ(std::get<std::string>(companion::unpair(shared, "aaaa", {})), companion::kUnpairingAlready);
  rig.store->release();
  t.run_until_parked();
  EXPECT_FALSE(w->find("#pairing-aaaa"));
  EXPECT_EQ(text_of("#companion-message"), std::string(kUnpaired));
}

TEST_F(CompanionSheetTest, NoKeychainWorkerEndsWithNoReply) {
  // This worker's start function returns no thread, so a job handed to it is never run.
  desk::keychain_jobs::Worker refusing("refusing", [](const std::string&, std::function<void()>) {
    return std::optional<std::thread>();
  });
  auto options = rig.options();
  options.worker = &refusing;
  start(companion::make(rig.data, {.relay_url = rig.relay_base()}, std::move(options)));
  open();
  w->click("#companion-pair");
  t.run_until_parked();
  EXPECT_EQ(text_of("#companion-message"), std::string(kNoReply));
  // The failed attempt must not leave the sheet in its pairing state: the button is back for
  // another try.
  EXPECT_FALSE(w->find("#companion-pairing"));
  EXPECT_TRUE(w->find("#companion-pair"));
}

TEST_F(CompanionSheetTest, PromptsChoiceFlipsTheRow) {
  start(rig.make_companion());
  pending("aaaa");
  open();
  EXPECT_FALSE(sheet().read(t.app()).message);
  w->click("#pairing-prompts-aaaa");
  // The choice takes effect in the companion's state as soon as the row is pressed, and it brings
  // up no message.
  EXPECT_TRUE(companion::pairings(*shared).at(0).allow_prompts);
  w->click("#pairing-prompts-aaaa");
  EXPECT_FALSE(companion::pairings(*shared).at(0).allow_prompts);
  EXPECT_FALSE(w->find("#companion-message"));
}

TEST_F(CompanionSheetTest, ADeviceThatComesOnlineIsShownWithoutAGesture) {
  start(rig.make_companion());
  const auto pairing = companion::testing::add_live(*shared);
  const std::string row = "#pairing-" + pairing.channel();
  open();
  // Waits for the row to settle on no device first, so the later change can come only from the
  // phone joining.
  ASSERT_TRUE(test_support::wait_until([&] {
    t.advance(kWatchEvery);
    return text_of(row).value_or("").ends_with(", no device has it open now");
  })) << text_of(row).value_or("no row");
  // The phone joins; the canvas's tick takes the relay's word in. Nothing
  // else happens in the window.
  auto phone = rig.device(pairing);
  ASSERT_TRUE(test_support::wait_until([&] {
    (void)companion::tick(shared, {});
    t.advance(kWatchEvery);
    return text_of(row).value_or("").ends_with(", 1 open now");
  }, std::chrono::seconds(60), std::chrono::milliseconds(10))) << text_of(row).value_or("no row");
  // Dropping the phone ends its connection, and the row must go back from one open to none.
  phone.reset();
  ASSERT_TRUE(test_support::wait_until([&] {
    (void)companion::tick(shared, {});
    t.advance(kWatchEvery);
    return text_of(row).value_or("").ends_with(", no device has it open now");
  }, std::chrono::seconds(60), std::chrono::milliseconds(10))) << text_of(row).value_or("no row");
}

// A relay this computer cannot reach: the row says so rather than that the
// device is away, and a line says what it means and what to do.
TEST_F(CompanionSheetTest, ARelayThisComputerCannotReachIsSaidWithWhatToDo) {
  // A loopback port where nothing is expected to listen, so connecting fails without leaving this
  // computer.
  const std::string closed = "https://127.0.0.1:9";
  start(rig.make_companion(closed));
  const auto pairing = companion::testing::add_live(*shared);
  const std::string row = "#pairing-" + pairing.channel();
  open();
  // No companion tick is run here, so the failure must reach the row through the sheet's own
  // watch.
  ASSERT_TRUE(test_support::wait_until([&] {
    t.advance(kWatchEvery);
    return text_of(row).value_or("").ends_with(", the relay cannot be reached");
  })) << text_of(row).value_or("no row");
  const auto said = text_of("#companion-unreached");
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with("This computer cannot reach the relay at " + closed + " (")) << *said;
  EXPECT_NE(said->find("so paired devices cannot reach it either. Check that it is online"), std::string::npos)
      << *said;
  EXPECT_NE(said->find("Korvale keeps trying"), std::string::npos) << *said;

}

TEST_F(CompanionSheetTest, EightPairingsAreTheMost) {
  start(rig.make_companion());
  // Pending pairings count towards the limit even though none has gone live: p0 to p7 fill it, and
  // the ninth is refused.
  for (int i = 0; i < 8; ++i) pending(fmt::format("p{}", i));
  open();
  w->click("#companion-pair");
  EXPECT_EQ(text_of("#companion-message"), std::string(companion::kTooMany));
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
