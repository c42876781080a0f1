// Finding and starting the browser, with small programs that behave as a
// browser's start does (or fails to).
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/testing/browser_fixture.h"
#include "cdp/testing/fake_devtools.h"
#include "test_support/test_support.h"

namespace cdp {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

void write_program(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A stand-in for a browser: it records its arguments and pid beside the
// profile, refuses to start over a port file left behind, publishes `port`
// and then does `then`.
std::string browser_body(const std::string& port, const std::string& then) {
  return fmt::format(
      "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) dir=\"${{a#--user-data-dir=}}\";; esac; done\n"
      "printf '%s\\n' \"$@\" > \"$dir/../args\"\n"
      "echo $$ > \"$dir/../pid\"\n"
      "[ -e \"$dir/DevToolsActivePort\" ] && exit 3\n"
      "printf ' {}\\n/devtools/browser/fake\\n' > \"$dir/DevToolsActivePort.new\"\n"
      "mv \"$dir/DevToolsActivePort.new\" \"$dir/DevToolsActivePort\"\n"
      "{}\n",
      port, then);
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(FindBrowser, TheFirstKnownNameAlongAbsolutePathEntries) {
  TempDir dir;
  for (const char* file : {"a/chromium", "b/google-chrome", "c/chromium", "c/google-chrome-stable", "d/microsoft-edge",
                           "d/chromium-browser", "own/browser"}) {
    write_program(dir / file, "exit 0\n");
  }
  fs::create_directories(dir / "e/chromium");  // a folder is no program
  fs::create_directories(dir / "f");
  fs::create_symlink(dir / "a/chromium", dir / "f/chromium");
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string(),
                    d = (dir / "d").string(), e = (dir / "e").string(), f = (dir / "f").string();
  const std::string relative_a = fs::relative(dir / "a", fs::current_path()).string();
  struct Case {
    std::optional<std::string> korvale_browser;
    std::optional<std::string> path;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {std::nullopt, a + ":" + b, dir / "a/chromium"},
      {std::nullopt, b + ":" + a, dir / "b/google-chrome"},
      {std::nullopt, c, dir / "c/google-chrome-stable"},
      {std::nullopt, d, dir / "d/chromium-browser"},
      {std::nullopt, e + ":" + d, dir / "d/chromium-browser"},
      {std::nullopt, f, dir / "f/chromium"},
      {(dir / "own/browser").string(), a, dir / "own/browser"},
      {(dir / "missing").string(), a, dir / "a/chromium"},
      {"", b, dir / "b/google-chrome"},
      {(dir / "e/chromium").string(), b, dir / "b/google-chrome"},
      // Empty and relative entries would run what the working folder holds.
      {std::nullopt, ":" + relative_a + "::" + b, dir / "b/google-chrome"},
      {std::nullopt, relative_a, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {(dir / "missing").string(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = find_browser(c.korvale_browser, c.path);
    const std::string label = fmt::format("{} / {}", c.korvale_browser.value_or("(unset)"), c.path.value_or("(unset)"));
    if (c.expected) {
      ASSERT_TRUE(found) << label;
      EXPECT_EQ(*found, *c.expected) << label;
    } else {
      ASSERT_FALSE(found) << label;
      EXPECT_EQ(found.error(), CdpError::no_browser()) << label;
      EXPECT_EQ(found.error().display(),
                "no Chrome or Edge was found; install one, or set KORVALE_BROWSER to its path");
    }
  }
}

TEST(BrowserLaunch, AProgramThatFailsIsReported) {
  TempDir dir;
  write_program(dir / "fails", "exit 1\n");
  write_program(dir / "killed", "kill -9 $$\n");
  struct Case {
    fs::path program;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "fails", "the browser did not start: it exited (exit status: 1)"},
      {dir / "killed", "the browser did not start: it exited (signal: 9 (SIGKILL))"},
  };
  for (const Case& c : cases) {
    auto launched = Browser::launch(c.program, dir / "profile", LaunchOptions{});
    ASSERT_FALSE(launched) << c.program;
    EXPECT_EQ(launched.error().kind, CdpError::Kind::Launch);
    EXPECT_EQ(launched.error().display(), c.expected);
  }
  auto missing = Browser::launch(dir / "no-such-program", dir / "profile", LaunchOptions{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CdpError::Kind::Launch);
  EXPECT_TRUE(missing.error().text.starts_with((dir / "no-such-program").string() + ": ")) << missing.error().text;
}

TEST(BrowserLaunch, ThePortFileDecidesAndAStaleBrowserIsClosedFirst) {
  TempDir dir;
  const fs::path profile = dir / "profile";
  testing::FakeDevtools stale([](const json::Tree& command) {
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, {})}};
  });
  stale.close_on("Browser.close");
  write_file(profile / "DevToolsActivePort", fmt::format("  +{} \n/devtools/browser/old\n", stale.port()));
  write_program(dir / "browser", browser_body("4321", "exec sleep 600"));

  auto launched = Browser::launch(dir / "browser", profile, LaunchOptions{.width = 1024, .height = 700});
  ASSERT_TRUE(launched) << launched.error().display();
  EXPECT_EQ(launched->port(), 4321);
  ASSERT_EQ(stale.commands().size(), 1u);
  EXPECT_EQ(stale.commands()[0]["method"], "Browser.close");

  // The profile is this user's alone.
  struct stat info{};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::vector<std::string> expected = {
      "--remote-debugging-port=0",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--mute-audio",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--force-color-profile=srgb",
      "--disable-background-networking",
      "--disable-component-update",
      "--window-size=1024,700",
      "--headless=new",
      "about:blank",
  };
  std::string args_text;
  for (const std::string& arg : expected) args_text += arg + "\n";
  EXPECT_EQ(read_text(dir / "args"), args_text);

  const pid_t pid = launched->pid();
  EXPECT_TRUE(launched->is_running());
  launched = std::unexpected(CdpError::protocol("dropped"));
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(testing::browser_processes(pid, profile).empty());
}

TEST(BrowserLaunch, BadPortFilesKeepTheWaitGoing) {
  TempDir dir;
  for (const char* bad : {"0x10", "-5", "65536", "12 34", ""}) {
    write_program(dir / "browser", browser_body(bad, "exec sleep 600"));
    fs::remove(dir / "pid");
    auto launched = Browser::launch(dir / "browser", dir / "profile",
                                    LaunchOptions{.timeout = std::chrono::milliseconds(400)});
    ASSERT_FALSE(launched) << bad;
    EXPECT_EQ(launched.error().display(), "starting the browser timed out") << bad;
    const std::string pid = read_text(dir / "pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(gone(std::stoi(pid))) << "the started program is killed and reaped";
  }
}

TEST(BrowserLaunch, ALauncherThatLeavesTheBrowserBehind) {
  TempDir dir;
  auto left = std::make_unique<testing::FakeDevtools>(
      [](const json::Tree&) { return std::vector<testing::FakeDevtools::Send>{}; });
  write_program(dir / "launcher", browser_body(std::to_string(left->port()), "exit 0"));
  auto launched = Browser::launch(dir / "launcher", dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  EXPECT_EQ(launched->port(), left->port());
  // Running while the port it published accepts connections.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(dir / "args"); }));
  EXPECT_TRUE(launched->is_running());
  left.reset();
  EXPECT_TRUE(test_support::wait_until([&] { return !launched->is_running(); }));
}

TEST(BrowserLaunch, ControlFollowsOnlyItsOwnPort) {
  TempDir dir;
  testing::FakeDevtools elsewhere([](const json::Tree& command) {
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, {})}};
  });
  testing::FakeDevtools asked([](const json::Tree& command) {
    json::Tree version = json::Tree::object();
    version["product"] = "Fake/1.0";
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, version)}};
  });
  asked.set_version(fmt::format(R"({{"webSocketDebuggerUrl":"{}"}})", elsewhere.address("/devtools/browser/x")));
  write_program(dir / "browser", browser_body(std::to_string(asked.port()), "exec sleep 600"));
  auto launched = Browser::launch(dir / "browser", dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();

  auto refused = launched->version();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CdpError::Kind::Protocol);
  EXPECT_EQ(elsewhere.connections(), 0u);

  asked.set_version(fmt::format(R"({{"webSocketDebuggerUrl":"{}"}})", asked.address("/devtools/browser/x")));
  auto version = launched->version();
  ASSERT_TRUE(version) << version.error().display();
  EXPECT_EQ(*version, (std::pair<std::string, std::string>{"Fake/1.0", ""}));
  ASSERT_TRUE(launched->version());
  EXPECT_EQ(asked.version_requests(), 2u) << "the control connection is kept once open";
  EXPECT_EQ(asked.connections(), 1u);
}

// A page whose target was made but whose connection failed is closed again,
// and the context made for it disposed.
TEST(BrowserLaunch, AHalfOpenedPageIsNotLeft) {
  TempDir dir;
  testing::FakeDevtools fake([](const json::Tree& command) {
    using Fake = testing::FakeDevtools;
    const std::string method = command["method"].get<std::string>();
    json::Tree result = json::Tree::object();
    if (method == "Target.createBrowserContext") result["browserContextId"] = "CTX";
    // Not an id the page address may carry: the connection is refused.
    if (method == "Target.createTarget") result["targetId"] = "T/1";
    return std::vector<Fake::Send>{{Fake::reply(command, result)}};
  });
  write_program(dir / "browser", browser_body(std::to_string(fake.port()), "exec sleep 600"));
  auto launched = Browser::launch(dir / "browser", dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  auto opened = launched->open_page(true);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CdpError::Kind::Connection);
  std::vector<std::string> sent;
  for (const json::Tree& command : fake.commands()) sent.push_back(command.dump());
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"id":1,"method":"Target.createBrowserContext","params":{}})",
                      R"({"id":2,"method":"Target.createTarget","params":{"url":"about:blank","browserContextId":"CTX"}})",
                      R"({"id":3,"method":"Target.closeTarget","params":{"targetId":"T/1"}})",
                      R"({"id":4,"method":"Target.disposeBrowserContext","params":{"browserContextId":"CTX"}})",
                  }));
}

}  // namespace
}  // namespace cdp
