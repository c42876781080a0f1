// Attention outputs of a real desktop: a terminal out of view rings its
// bell, and the desktop sends exactly one desktop notification to the
// session bus it was started with and plays one Alert cue through the
// first audio player on its PATH. The bus is the test's own (never the
// user's), with a notification service that records what it is asked to
// show; the player is a stand-in script that keeps a copy of its file.
#include "desktop_canvas.h"
#include "platform/notifications/testing/notification_service.h"

namespace {

using namespace desktop_e2e;
namespace nt = notifications::testing;

class DesktopCues : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!nt::SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    std::error_code ec;
    fs::copy("/etc/skel", home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    bus_.emplace();
    service_bus_.emplace(bus_->address());
    fs::create_directories(bin());
    fs::create_directories(played());
    fs::create_directories(dir_.path() / "run");
    // Each cue's file is kept under the number of cues before it.
    test_support::write_file(bin() / "pw-play", "#!/bin/sh\n" + recording_player(played()));
    fs::permissions(bin() / "pw-play", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_ = {"KORVALE_SHELL=/bin/bash", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                  "PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"),
                  "XDG_RUNTIME_DIR=" + (dir_.path() / "run").string()};
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path played() const { return dir_.path() / "played"; }

  std::optional<nt::SessionBus> bus_;
  std::optional<nt::NotificationService> service_bus_;
};

TEST_F(DesktopCues, ABellOutOfViewIsOneNotificationAndOneAlertCue) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const auto& [doc, node, id] = *running;
  ASSERT_NO_FATAL_FAILURE(enter(doc, node));
  x_->type("sleep 4; printf 'ri''ng\\a\\n'\n");
  // The keyboard leaves the terminal, and the canvas pans it out of view
  // before it rings.
  x_->key(XK_Escape, {XK_Shift_L});
  settled();
  const ScreenPoint from = area_point(1000, 650);
  x_->drag(from.x, from.y, from.x - 950, from.y, 2);
  ASSERT_TRUE(host().wait_output(id, "ring", 60s)) << host().output(id);

  ASSERT_TRUE(service_bus_->wait_for(1)) << "no notification came";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(played() / "0.wav"); }, 60s)) << "no cue was played";
  settled().save(fs::temp_directory_path() / "korvale_desktop_cues_bell.ppm");

  // A second heartbeat and pass later nothing more came.
  EXPECT_FALSE(test_support::wait_until([&] { return service_bus_->shown().size() > 1; }, 3s));
  const auto shown = service_bus_->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Korvale");
  EXPECT_EQ(shown[0].summary, node.title);
  EXPECT_EQ(shown[0].body, "The terminal bell rang.");
  EXPECT_EQ(test_support::names_in(played()), std::vector<std::string>{"0.wav"});
  const std::string cue = test_support::read_text(played() / "0.wav");
  EXPECT_EQ(cue.size(), 11564u) << "an Alert cue";
  EXPECT_EQ(cue.substr(0, 4), "RIFF");
  auto left = test_support::names_in(dir_.path() / "run");
  std::erase(left, "korvale");  // the service's sockets, when it put them there
  EXPECT_TRUE(left.empty()) << "the cue's file is gone";
}

}  // namespace
