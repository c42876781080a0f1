// korvale-desktop as a user starts it: a real process on a state folder of
// its own, its window on an Xvfb display, the korvaled it starts itself.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "host_client/endpoint.h"
#include "host_client/testing/local_service.h"
#include "model/registry_file.h"
#include "test_support/test_support.h"
#include "x_display.h"

// Last: Xlib defines macros that clash with C++ names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using e2e::Child;
using test_support::TempDir;

std::string program() {
  const char* p = std::getenv("KORVALE_DESKTOP");
  return p ? p : "";
}

bool has_window(const std::string& display, const std::string& name) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  std::function<bool(::Window)> find = [&](::Window w) {
    char* wm_name = nullptr;
    if (XFetchName(d, w, &wm_name) && wm_name) {
      bool match = name == wm_name;
      XFree(wm_name);
      if (match) return true;
    }
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) found = find(kids[i]);
    if (kids) XFree(kids);
    return found;
  };
  bool found = find(DefaultRootWindow(d));
  XCloseDisplay(d);
  return found;
}

std::string slurp(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A state folder, a home, an X display and the environment a desktop gets;
// whatever service the desktops started there ends with the test.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program().empty()) << "KORVALE_DESKTOP names the korvale-desktop program";
    std::filesystem::create_directories(home());
  }

  bool start_display() {
    auto xvfb = e2e::which("Xvfb");
    if (!xvfb) return false;
    auto started = e2e::start_xvfb(xserver_, *xvfb);
    if (!started) return false;
    display_ = *started;
    return true;
  }

  std::vector<std::string> env(const std::string& display) const {
    return {"DISPLAY=" + display,     "WAYLAND_DISPLAY=",           "SDL_VIDEODRIVER=x11",
            "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy",   "ASAN_OPTIONS=detect_leaks=0",
            "HOME=" + home().string(), "KORVALE_STATE_DIR=",       "KORVALE_DAEMON_PATH=",
            "KORVALE_NO_LOGIN_ENV=1",  "KORVALE_SHELL=/bin/sh"};
  }

  // Starts a desktop on the state folder; its standard error goes to `err`
  // when given.
  void start(Child& child, int err = -1, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {program(), "--state-dir", state().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(child.start(args, env(display_), -1, err));
  }

  std::filesystem::path state() const { return dir_ / "state"; }
  std::filesystem::path home() const { return dir_ / "home"; }

  std::optional<model::registry::WorkspaceGroupDocument> registry() const {
    // Only a file the desktop wrote is loaded here: the loader moves an
    // unreadable one aside, which is the desktop's job, not the test's.
    if (test_support::read_text(state() / "workspace-groups.json").find("\"Home\"") == std::string::npos)
      return std::nullopt;
    auto file = model::registry::RegistryFile::load(state());
    if (file.document.virtual_workspaces.empty()) return std::nullopt;
    return file.document;
  }

  TempDir dir_;
  Child xserver_;
  std::string display_;
  // Declared after the display: ends the service before the X server goes.
  host_client::testing::LocalServiceFixture service_{dir_ / "state"};
};

TEST_F(Desktop, AFirstStartMakesHomeKeepsAnIdStartsTheServiceAndHandsOverToItself) {
  if (!start_display()) GTEST_SKIP() << "Xvfb is not available";
  Child first;
  start(first);

  std::optional<model::registry::WorkspaceGroupDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = registry()).has_value(); }, 120s))
      << "no workspace-groups.json with a workspace";
  ASSERT_EQ(doc->virtual_workspaces.size(), 1u);
  EXPECT_EQ(doc->virtual_workspaces[0].name, "Home");
  ASSERT_EQ(doc->virtual_workspaces[0].canvases.size(), 1u);
  EXPECT_EQ(doc->virtual_workspaces[0].canvases[0].id, "main");
  EXPECT_EQ(doc->virtual_workspaces[0].canvases[0].project_root, home().string());

  const std::string id = test_support::read_text(state() / "desktop-id");
  EXPECT_TRUE(std::regex_match(id, std::regex("desktop-[0-9a-f]{32}"))) << id;

  // korvaled runs on the same state folder.
  host_client::endpoint::RuntimeFiles run{state() / "run"};
  std::optional<host_client::endpoint::EndpointInfo> service;
  ASSERT_TRUE(test_support::wait_until([&] { return (service = run.read_endpoint()).has_value(); }, 120s))
      << "korvaled published no endpoint";
  const auto args = host_client::testing::command_line(static_cast<pid_t>(service->pid));
  const auto flag = std::find(args.begin(), args.end(), "--state-dir");
  ASSERT_NE(flag, args.end());
  ASSERT_NE(flag + 1, args.end());
  EXPECT_TRUE(std::filesystem::equivalent(*(flag + 1), state()));

  ASSERT_TRUE(test_support::wait_until([&] { return has_window(display_, "Korvale"); }, 60s));

  // A second start on the folder brings the first forward and leaves.
  Child second;
  start(second);
  EXPECT_EQ(second.wait_exit(90s), std::optional<int>(0));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(test_support::read_text(state() / "desktop-id"), id);
}

TEST_F(Desktop, AWindowThatCannotOpenEndsWithStatusOne) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  display_ = ":65000";  // no server there
  Child desktop;
  start(desktop, err[1]);
  ::close(err[1]);
  const auto status = desktop.wait_exit(120s);
  const std::string text = slurp(err[0]);
  ::close(err[0]);
  EXPECT_EQ(status, std::optional<int>(1)) << text;
  EXPECT_NE(text.find("korvale-desktop: could not open a window: "), std::string::npos) << text;
  // The lock went with the process: the next start is a first copy again.
  EXPECT_FALSE(std::filesystem::exists(state() / "run" / "desktop.json"));
}

TEST_F(Desktop, ARegistryThatHadToBeMovedAsideIsAnnounced) {
  if (!start_display()) GTEST_SKIP() << "Xvfb is not available";
  test_support::write_file(state() / "workspace-groups.json", "not json");
  Child desktop;
  start(desktop);
  ASSERT_TRUE(test_support::wait_until([&] { return registry().has_value(); }, 120s));
  std::filesystem::path moved;
  for (const auto& name : test_support::names_in(state())) {
    if (name.starts_with("workspace-groups.json.unreadable-")) moved = state() / name;
  }
  ASSERT_FALSE(moved.empty()) << "nothing moved aside";
  EXPECT_EQ(test_support::read_text(moved), "not json");
  // The announcement carries the store's sentence.
  bool logged = test_support::wait_until([&] {
    for (const auto& name : test_support::names_in(state() / "logs")) {
      if (test_support::read_text(state() / "logs" / name).find("it was moved aside, unchanged, to") !=
          std::string::npos)
        return true;
    }
    return false;
  }, 60s);
  EXPECT_TRUE(logged);
}

TEST_F(Desktop, VersionAndUsage) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  Child version;
  ASSERT_TRUE(version.start({program(), "--state-dir", (dir_ / "never").string(), "--version"}, env(":65000"), out[1]));
  ::close(out[1]);
  EXPECT_EQ(version.wait_exit(60s), std::optional<int>(0));
  EXPECT_TRUE(slurp(out[0]).starts_with("korvale-desktop "));
  ::close(out[0]);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never"));

  Child bogus;
  ASSERT_TRUE(bogus.start({program(), "--bogus"}, env(":65000"), -1, ::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  EXPECT_EQ(bogus.wait_exit(60s), std::optional<int>(2));
}

// Finishing a macOS update cannot be carried out here: it fails with a
// status a caller can see, says so and leaves the folder as it was. (Moving
// the data folder is the data-move test's.)
TEST_F(Desktop, TheMacUpdateModeFailsHereAndLeavesEverything) {
  const auto from = dir_ / "old";
  std::filesystem::create_directories(from / "run");
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const std::vector<std::string> argv = {program(),          "--finish-mac-update",
                                         "/A.app",           "--from",
                                         "/N.app",           "--version",
                                         "1.2",              "--expect-cdhash",
                                         "ab",               "--state",
                                         from.string(),      "--lock",
                                         (from / "run" / "update.lock").string()};
  Child child;
  ASSERT_TRUE(child.start(argv, env(":65000"), -1, err[1]));
  ::close(err[1]);
  EXPECT_EQ(child.wait_exit(60s), std::optional<int>(1));
  const std::string said = slurp(err[0]);
  ::close(err[0]);
  EXPECT_TRUE(said.starts_with("korvale-desktop: ")) << said;
  EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(from), {}), 1);
}

}  // namespace
