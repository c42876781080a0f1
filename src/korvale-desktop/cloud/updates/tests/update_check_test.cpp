// "Check for updates" in the about sheet of a headless window with a real update-check thread
// asking a stand-in update server: the sheet says it is checking, then the
// woken check's answer, and the sidebar offers the release it found.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "installer/testing/update_server.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "platform/hash/sha256.h"
#include "signing/signing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kArch =
#if defined(__aarch64__)
    "aarch64";
#else
    "x86_64";
#endif

TEST(UpdateCheckAsked, TheAboutSheetShowsTheAnswerAndTheSidebarOffersTheRelease) {
  const signing::KeyPair keys = *signing::generate();
  signing::Keyring ring;
  ring.add("test-key", keys.public_key);
  const std::string next = fmt::format("{}.1", build_info::version());
  auto manifest = [&](std::uint64_t serial, const std::string& version) {
    return *signing::seal(
        fmt::format(
            R"({{"kid":"test-key","serial":{},"releases":[{{"version":"{}","artifacts":[{{"os":"linux","arch":"{}","url":"https://dl.example/K.AppImage","sha256":"{}","size":3}}]}}]}})",
            serial, version, kArch, hash::sha256_hex("new"), 3),
        "update", keys.seed);
  };
  installer_testing::UpdateServer server;
  // Nothing newer at start; the release comes out before the user asks.
  server.put("/stable.sig", manifest(1, std::string(build_info::version())));
  test_support::TempDir state;

  const auto shared = std::make_shared<cloud::updates::Updates>();
  testing::WorkbenchRig rig;
  rig.open({.updates = shared});
  auto& w = *rig.window;
  cloud::updates::start(*shared, {server.base(), state.path(), "desktop-a"}, sys::make_channel<bool>(), ring);
  ASSERT_TRUE(test_support::wait_until([&] {
    const auto c = shared->checked();
    return c && std::holds_alternative<updater::Checked>(*c);
  }));
  EXPECT_FALSE(shared->offer());
  server.put("/stable.sig", manifest(2, next));

  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.open_sheet(sheet_hosts::Sheet::About, cx); });
  rig.t.advance(300ms);
  rig.t.run_until_parked();
  w.click("#about-check-updates");
  rig.t.run_until_parked();
  ASSERT_TRUE(w.find("#about-message"));
  EXPECT_EQ(w.find("#about-message")->name, "Checking for updates…");

  // The sheet looks again every quarter second of the window's clock.
  ASSERT_TRUE(test_support::wait_until([&] {
    rig.t.advance(250ms);
    rig.t.run_until_parked();
    const auto message = w.find("#about-message");
    return message && message->name != "Checking for updates…";
  }));
  const bool installable = shared->install_path().has_value();
  EXPECT_EQ(w.find("#about-message")->name,
            installable ? fmt::format("Korvale {} is available. Click Install in the sidebar.", next)
                        : fmt::format("Korvale {} is available. Download it from the sidebar.", next));
  EXPECT_EQ(server.requested(), (std::vector<std::string>{"/stable.sig", "/stable.sig"}));

  // The sidebar offers the release: the download page, or the install.
  const std::string offer =
      installable ? fmt::format("Korvale {} is available · Install", next)
                  : fmt::format("Korvale {} is available · Download", next);
  ASSERT_TRUE(w.find("#update-offer"));
  EXPECT_EQ(w.find("#update-offer")->name, offer);
  ASSERT_TRUE(w.find("#update-offer-go"));
  EXPECT_EQ(w.find("#update-offer-go")->name, offer);
}

// A check thread that never finishes is one whose wake-ups nobody takes;
// one that has ended has closed its channel.
TEST(UpdateCheckAsked, NoAnswerWithinAMinuteIsCalledSlowAndAnEndedCheckerSaysSo) {
  const auto shared = std::make_shared<cloud::updates::Updates>();
  testing::WorkbenchRig rig;
  rig.open({.updates = shared});
  auto& w = *rig.window;
  const auto wake = sys::make_channel<bool>();
  shared->set_wake_sender(wake);
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.open_sheet(sheet_hosts::Sheet::About, cx); });
  rig.t.advance(300ms);
  rig.t.run_until_parked();
  w.click("#about-check-updates");
  rig.t.run_until_parked();
  EXPECT_TRUE(wake->try_recv().has_value());
  // 59 seconds of looks: still checking; past the 240th, slow.
  for (int i = 0; i < 236; ++i) rig.t.advance(250ms), rig.t.run_until_parked();
  EXPECT_EQ(w.find("#about-message")->name, "Checking for updates…");
  for (int i = 0; i < 8; ++i) rig.t.advance(250ms), rig.t.run_until_parked();
  EXPECT_EQ(w.find("#about-message")->name,
            "The update server is slow to answer. The sidebar shows an update when one is found.");

  wake->close();
  w.click("#about-check-updates");
  rig.t.run_until_parked();
  EXPECT_EQ(w.find("#about-message")->name, "Update checks stopped. Restart Korvale to check again.");
}

}  // namespace
}  // namespace korvale_desktop::workbench
