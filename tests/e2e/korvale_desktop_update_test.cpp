// Self-update as a user meets it: the real desktop under Xvfb, started as
// if from an AppImage (APPIMAGE names a scratch file the update replaces),
// its update check pointed at a stand-in update server that serves a
// manifest signed with this build's own key. The offer shows in the
// sidebar, Download and Install are clicked there, the desktop starts the
// installed copy and ends, and the copy it started says (and logs) what
// was installed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <sstream>

#include "build_info/build_info.h"
#include "desktop_canvas.h"
#include "installer/testing/update_server.h"
#include "platform/hash/sha256.h"
#include "signing/signing.h"

namespace desktop_e2e {
namespace {

using installer_testing::UpdateServer;

// Newer than this build, whatever its version.
std::string next_version() { return fmt::format("{}.1", build_info::version()); }

std::string_view arch() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

// The lines of a file; none while it is missing.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::istringstream in(test_support::read_text(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class DesktopUpdate : public DesktopCanvas {
 protected:
  fs::path apps() const { return dir_.path() / "apps"; }
  fs::path appimage() const { return apps() / "Korvale.AppImage"; }
  fs::path marker() const { return dir_.path() / "started"; }

  // A stand-in AppImage: says it ran (with its pid, which the desktop it
  // becomes keeps) and becomes the desktop.
  std::string appimage_script(std::string_view name) const {
    return fmt::format("#!/bin/sh\necho \"{} $$\" >> '{}'\nexec '{}' \"$@\"\n", name, marker().string(), program());
  }

  // The build's own development key signs the manifest, so the desktop
  // trusts it as it would a real one.
  std::optional<std::string> manifest(const std::string& release_url, const std::string& bytes) const {
    const auto seed_bytes = test_support::read_file(KORVALE_SIGNING_SEED_FILE);
    if (!seed_bytes || seed_bytes->size() != 32) return std::nullopt;
    std::array<std::uint8_t, 32> seed{};
    std::copy(seed_bytes->begin(), seed_bytes->end(), seed.begin());
    const std::string payload = fmt::format(
        R"({{"kid":"{}","serial":5,"releases":[{{"version":"{}","rollout":100,"artifacts":[{{"os":"linux","arch":"{}","url":"{}","sha256":"{}","size":{}}}]}}]}})",
        KORVALE_SIGNING_KID, next_version(), arch(), release_url, hash::sha256_hex(bytes), bytes.size());
    auto sealed = signing::seal(payload, "update", seed);
    return sealed ? std::optional(std::move(*sealed)) : std::nullopt;
  }

  // The sidebar's rows that differ between two shots of the window: the
  // update offer when it is the one thing that came.
  struct Band {
    int top = 0, bottom = 0, right = 0;
  };
  static std::optional<Band> sidebar_change(const e2e::Shot& before, const e2e::Shot& after) {
    std::optional<Band> band;
    const int width = static_cast<int>(wb::kSidebarWidth);
    const int top = static_cast<int>(wb::kTitleBarHeight);
    // The status bar below the sidebar shows notices of its own.
    const int bottom = std::min(before.height, after.height) - static_cast<int>(wb::kStatusBarHeight);
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < width; ++x) {
        if (before.at(x, y) == after.at(x, y)) continue;
        if (!band) band = Band{y, y, x};
        band->bottom = y;
        band->right = std::max(band->right, x);
      }
    }
    return band;
  }

  // The offer's button: the notice's last element, at its right end.
  ScreenPoint offer_button(const Band& band) {
    const auto [wx, wy] = x_->origin(window_);
    return {wx + band.right - 14, wy + (band.top + band.bottom) / 2};
  }

  // Whether a desktop of this state folder logged `text`.
  bool logged(const std::string& text) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state() / "logs", ec)) {
      if (test_support::read_text(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The desktop the relaunch started, from its pid in the marker.
  std::optional<pid_t> relaunched() const {
    for (const std::string& line : lines_of(marker())) {
      if (line.starts_with("new ")) return static_cast<pid_t>(std::stoi(line.substr(4)));
    }
    return std::nullopt;
  }

  void TearDown() override {
    if (auto pid = relaunched(); pid && ::kill(*pid, 0) == 0) {
      ::kill(*pid, SIGTERM);
      test_support::wait_until([&] { return ::kill(*pid, 0) != 0; }, 30s);
      if (::kill(*pid, 0) == 0) ::kill(*pid, SIGKILL);
    }
    DesktopCanvas::TearDown();
  }
};

TEST_F(DesktopUpdate, TheSidebarOfferDownloadsInstallsAndStartsTheNewCopy) {
  fs::create_directories(apps());
  test_support::write_file(appimage(), appimage_script("old"));
  ::chmod(appimage().c_str(), 0755);
  const std::string release = appimage_script("new");

  UpdateServer server;
  server.put("/Korvale-new.AppImage", release);
  const auto signed_manifest = manifest(server.url("/Korvale-new.AppImage"), release);
  if (!signed_manifest) GTEST_SKIP() << "this build names no signing seed";
  // Nothing on offer at start, so that the offer's arrival can be seen.
  extra_env_ = {"KORVALE_UPDATES_URL=" + server.base(), "APPIMAGE=" + appimage().string(), "KORVALE_CHANNEL="};
  start_desktop();
  ASSERT_FALSE(HasFatalFailure());
  // The canvas takes the keyboard, for the palette below.
  const ScreenPoint empty = area_point(40, 400);
  x_->click(empty.x, empty.y);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return std::ranges::count(server.requested(), std::string("/stable.sig")) >= 1; }, 60s))
      << "the desktop never checked for updates";
  std::this_thread::sleep_for(1s);
  const e2e::Shot before = x_->shot(window_);

  // The palette asks again, and now a release is on offer.
  server.put("/stable.sig", *signed_manifest);
  x_->key(XK_k, {XK_Control_L});
  std::this_thread::sleep_for(500ms);
  x_->type("Check for updates");
  std::this_thread::sleep_for(500ms);
  x_->key(XK_Return);
  std::optional<Band> offer;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        offer = sidebar_change(before, x_->shot(window_));
        return offer.has_value();
      },
      60s))
      << "no offer in the sidebar";
  std::this_thread::sleep_for(1s);  // its motion ends
  offer = sidebar_change(before, x_->shot(window_));
  ASSERT_TRUE(offer);

  // Download, then Install, from the same button.
  const ScreenPoint button = offer_button(*offer);
  x_->click(button.x, button.y);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return std::ranges::count(server.requested(), std::string("/Korvale-new.AppImage")) >= 1; }, 60s))
      << "Download fetched nothing";
  const fs::path downloaded = state() / "updates" / fmt::format("Korvale-{}.AppImage", next_version());
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(downloaded); }, 60s))
      << "the download was not kept as " << downloaded;
  std::this_thread::sleep_for(1s);
  x_->click(button.x, button.y);

  // The old desktop ends, the installed copy starts in its place and tells
  // what was installed.
  // The old desktop is this test's child: it is reaped while waiting, as
  // a user's launcher reaps it, or the relaunch would wait on a zombie.
  bool ended = false;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        ended = ended || !desktop_.running();
        return relaunched().has_value();
      },
      120s))
      << "the installed copy was not started" << (ended ? "" : "; the old desktop did not end");
  EXPECT_EQ(test_support::read_text(appimage()), release);
  EXPECT_TRUE(ended) << "the new copy started before the old desktop ended";
  const pid_t fresh = *relaunched();
  ASSERT_TRUE(test_support::wait_until([&] { return x_->find("Korvale", fresh) != 0; }, 120s))
      << "the new copy shows no window";
  EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(state() / "update-result.json"); }, 60s))
      << "the new copy did not read what the install left";
  const std::string told = fmt::format("Korvale {} is installed.", next_version());
  EXPECT_TRUE(test_support::wait_until([&] { return logged(told); }, 30s)) << "the new copy did not say: " << told;
}

}  // namespace
}  // namespace desktop_e2e
