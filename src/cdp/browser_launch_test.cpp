// Finding and starting the browser, with small programs that behave as a
// browser's start does (or fails to).
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/testing/browser_fixture.h"
#include "cdp/testing/fake_devtools.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace cdp {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

// The launch tests execute these files directly, so each one needs both the interpreter line and
// the execute bits that chmod adds after the write. `find_browser` itself checks just for a
// regular file, not for those bits.
void write_program(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A process that has ended but was not reaped still answers signal 0, so ESRCH means it was ended
// and reaped as well. A refusal such as EPERM means the pid exists and counts as not gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Two orders are at work. The folder order along the path outranks the name order, so "a:b" gives
// a/chromium although b holds google-chrome. Within one folder the order of `kNames` decides, so c
// gives google-chrome-stable ahead of chromium, and d gives chromium-browser ahead of
// microsoft-edge.
TEST(FindBrowser, TheFirstKnownNameAlongAbsolutePathEntries) {
  TempDir dir;
  for (const char* file : {"a/chromium", "b/google-chrome", "c/chromium", "c/google-chrome-stable", "d/microsoft-edge",
                           "d/chromium-browser", "own/browser"}) {
    write_program(dir / file, "exit 0\n");
  }
  fs::create_directories(dir / "e/chromium");  // a folder is no program
  fs::create_directories(dir / "f");
  // A link to a regular file counts as one, because the check follows links. The path that comes
  // back is the link's own, f/chromium, not the file it points to.
  fs::create_symlink(dir / "a/chromium", dir / "f/chromium");
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string(),
                    d = (dir / "d").string(), e = (dir / "e").string(), f = (dir / "f").string();
  // This names the same folder as `a`, which does hold a chromium, so skipping it can come only
  // from its being relative and not from an empty folder.
  const std::string relative_a = fs::relative(dir / "a", fs::current_path()).string();
  struct Case {
    // Unset and empty are separate cases. An empty value is set but names no regular file, so the
    // search goes on along the path, just as it does for a missing file or a folder.
    std::optional<std::string> korvale_browser;
    std::optional<std::string> path;
    // No value here means the search must fail with `no_browser`.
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
  // Inside the loop `c` is the case and hides the folder string of the same name.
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

// Each program ends without answering `Browser.getVersion`, so the probe in `launch` fails and the
// wait status becomes the message. Exit status 0 is reported the same way as 1, since a program
// that left nobody on the connection did not start a browser.
TEST(BrowserLaunch, AProgramThatFailsIsReported) {
  TempDir dir;
  write_program(dir / "fails", "exit 1\n");
  // The shell kills itself, so the wait status holds a signal and not an exit code. `status_text`
  // then gives "signal: 9 (SIGKILL)".
  write_program(dir / "killed", "kill -9 $$\n");
  write_program(dir / "leaves", "exit 0\n");
  // What Chromium says started as root, through its launcher script.
  write_program(dir / "as-root",
                "echo '/usr/bin/chromium: 9: [: 25270337536: unexpected operator' >&2\n"
                "echo '[3617:3617:0103/032305.978292:ERROR:content/browser/zygote_host/"
                "zygote_host_impl_linux.cc:103] Running as root without --no-sandbox is not supported. See "
                "https://crbug.com/638180.' >&2\n"
                "exit 1\n");
  // A helper left holding the pipe is ended with the browser's group.
  write_program(dir / "helper-stays", "sleep 600 &\necho 'no display here' >&2\nexit 1\n");
  struct Case {
    fs::path program;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "fails", "the browser did not start: it exited (exit status: 1)"},
      {dir / "killed", "the browser did not start: it exited (signal: 9 (SIGKILL))"},
      {dir / "leaves", "the browser did not start: it exited (exit status: 0)"},
      {dir / "as-root",
       "the browser did not start: it exited (exit status: 1): Running as root without --no-sandbox is not "
       "supported. See https://crbug.com/638180."},
      {dir / "helper-stays", "the browser did not start: it exited (exit status: 1): no display here"},
  };
  for (const Case& c : cases) {
    auto launched = Browser::launch(c.program, dir / "profile", LaunchOptions{});
    ASSERT_FALSE(launched) << c.program;
    EXPECT_EQ(launched.error().kind, CdpError::Kind::Launch);
    EXPECT_EQ(launched.error().display(), c.expected);
  }
  // Here the spawn itself fails, before any Browser exists, so the text is the program's path, a
  // colon and the system's reason. The test checks just the path and the colon, as the reason's
  // wording belongs to the system.
  auto missing = Browser::launch(dir / "no-such-program", dir / "profile", LaunchOptions{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CdpError::Kind::Launch);
  EXPECT_TRUE(missing.error().text.starts_with((dir / "no-such-program").string() + ": ")) << missing.error().text;
}

// A browser that writes much on its standard error while it runs is never
// held up by it.
TEST(BrowserLaunch, WhatARunningBrowserWritesOnItsErrorsNeverHoldsItUp) {
  // A million bytes is far more than a Linux pipe holds by default (64 KiB), so `head` can finish,
  // and the file "drained" can be written, only if the parent keeps reading standard error after
  // the launch has returned.
  TempDir dir;
  testing::FakeDevtools fake([](const json::Tree& command) {
    json::Tree version = json::Tree::object();
    version["product"] = "Fake/1.0";
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, version)}};
  });
  // The final exec turns the shell into the sleep under the same pid, so the watched process stays
  // alive and `is_running` has something to report.
  const auto program = fake.program(
      dir.path(), "browser",
      fmt::format("yes 'a warning of no consequence' | head -c 1000000 >&2; echo done > {}/drained; exec sleep 600",
                  dir.path().string()));
  auto launched = Browser::launch(program, dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  // The content is compared, not the file's existence, because the shell creates the file before
  // echo writes into it.
  EXPECT_TRUE(test_support::wait_until([&] { return read_text(dir / "drained") == "done\n"; }))
      << "the browser blocked on its standard error";
  EXPECT_TRUE(launched->is_running());
}

// The browser talks over its descriptors 3 and 4 and nothing else, in a
// session of its own, writing its files for this user alone.
TEST(BrowserLaunch, ThePipeTheArgumentsAndTheMask) {
  TempDir dir;
  const fs::path profile = dir / "profile";
  testing::FakeDevtools fake([](const json::Tree& command) {
    json::Tree version = json::Tree::object();
    version["product"] = "Fake/1.0";
    version["userAgent"] = "Fake agent";
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, version)}};
  });
  // Field 6 of /proc/{pid}/stat is the session id. The mask is written before the session id, so
  // once "sid" has content, "umask" is complete too and can be read without another wait.
  const auto program = fake.program(
      dir.path(), "browser",
      fmt::format("umask > {0}/umask; cut -d' ' -f6 /proc/$$/stat > {0}/sid; exec sleep 600", dir.path().string()));

  // Headless is not set here, yet "--headless=new" is expected below, so this also pins the
  // default of `LaunchOptions`. The size must come out as "--window-size=1024,700".
  auto launched = Browser::launch(program, profile, LaunchOptions{.width = 1024, .height = 700});
  ASSERT_TRUE(launched) << launched.error().display();
  EXPECT_EQ(launched->version(), (Result<std::pair<std::string, std::string>>(std::pair<std::string, std::string>{
                                     "Fake/1.0", "Fake agent"})));
  // The count is taken after `version()` was read, which shows that the answer came from what
  // `launch` stored and not from a second question to the browser.
  ASSERT_EQ(fake.commands().size(), 1u) << "asked once, at the start";

  // The profile is this user's alone, and so is what the browser writes.
  struct stat info{};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: full access for the
  // owner, none for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(test_support::wait_until([&] { return !read_text(dir / "sid").empty(); }));
  EXPECT_EQ(read_text(dir / "umask"), "0077\n");
  // A session's id is the pid of the process that created it, so equality with the browser's pid
  // proves that it leads a new session and did not stay in the test's.
  EXPECT_EQ(read_text(dir / "sid"), std::to_string(launched->pid()) + "\n") << "a session of its own";

  // The order counts as well as the content, since the recorded arguments are compared as one text
  // with a line for each. A switch added to `arguments` has to be added here at the same place.
  const std::vector<std::string> expected = {
      "--remote-debugging-pipe",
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

  // The pid is copied first because the next assignment destroys the Browser that holds it.
  const pid_t pid = launched->pid();
  EXPECT_TRUE(launched->is_running());
  // Storing an error destroys the Browser, and its destructor runs `end()`. That call blocks until
  // the leader is reaped and the group has been waited for, so the checks that follow need no
  // polling.
  launched = std::unexpected(CdpError::protocol("dropped"));
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(testing::browser_processes(pid, profile).empty()) << "the group went with it, at once";
}

// The sleep keeps descriptors 3 and 4 open, so the connection does not close and the probe runs
// out of time instead. With no exit status and an error of kind Timeout, `launch` gives the
// timeout message and not "it exited".
TEST(BrowserLaunch, AProgramThatNeverAnswersTimesOut) {
  TempDir dir;
  // A failed launch hands back no Browser to ask for a pid, so the program writes its own beside
  // itself. The exec keeps that pid for the sleep.
  write_program(dir / "browser", "echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600\n");
  auto launched =
      Browser::launch(dir / "browser", dir / "profile", LaunchOptions{.timeout = std::chrono::milliseconds(400)});
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().display(), "starting the browser timed out");
  const std::string pid = read_text(dir / "pid");
  ASSERT_FALSE(pid.empty());
  // stoi stops at the newline that echo added, so the file's text can be passed as it is.
  EXPECT_TRUE(gone(std::stoi(pid))) << "the started program is ended and reaped";
}

// A program that ignores SIGTERM is killed after the grace; one that ends
// on SIGTERM is not waited for longer.
TEST(BrowserLaunch, TheEndAsksFirstThenKills) {
  // Two processes outlast SIGTERM here. The leader's trap writes "term", which interrupts its
  // `wait`, and it goes on to a new sleep. The background shell ignores the signal, and an ignored
  // signal stays ignored across exec, so its sleep does too. Both are left for SIGKILL, while the
  // plain background sleep ends at SIGTERM.
  TempDir dir;
  // An empty result is still an answer: `launch` succeeds and the product and user agent are
  // stored as empty strings.
  testing::FakeDevtools fake([](const json::Tree& command) {
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, json::Tree::object())}};
  });
  const auto program = fake.program(
      dir.path(), "browser",
      fmt::format("trap 'echo term > {0}/term' TERM; sh -c 'trap \"\" TERM; exec sleep 600' & sleep 600 & wait; "
                  "sleep 600",
                  dir.path().string()));
  auto launched = Browser::launch(program, dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  const pid_t pid = launched->pid();
  // Because the leader survives SIGTERM, this drop takes about as long as `kTermGrace`, three
  // seconds, before the kill.
  launched = std::unexpected(CdpError::protocol("dropped"));
  EXPECT_EQ(read_text(dir / "term"), "term\n") << "SIGTERM came first";
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(testing::browser_processes(pid, dir / "profile").empty()) << "what ignored it was killed";
}

// The launcher ends with status 0, which `is_running` does not take as the browser's end; it asks
// whether the connection is open. A launcher that ended with any other status would count as not
// running at once.
TEST(BrowserLaunch, ALauncherThatLeavesTheBrowserBehind) {
  TempDir dir;
  // Held by pointer so that the test can destroy it halfway through and thereby take away the far
  // end of the connection.
  auto left = std::make_unique<testing::FakeDevtools>([](const json::Tree& command) {
    return std::vector<testing::FakeDevtools::Send>{{testing::FakeDevtools::reply(command, json::Tree::object())}};
  });
  // What it left behind carries the pipe on.
  const auto launcher = left->program(dir.path(), "launcher", "exit 0");
  auto launched = Browser::launch(launcher, dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(dir / "args"); }));
  EXPECT_TRUE(launched->is_running());
  left.reset();
  // Polled, because the closing is noticed some time after the fake is gone.
  EXPECT_TRUE(test_support::wait_until([&] { return !launched->is_running(); }));
}

// A page whose target was made but whose session failed is closed again,
// and the context made for it disposed.
TEST(BrowserLaunch, AHalfOpenedPageIsNotLeft) {
  // The context and the target are made, then the unusable target id stops the opening before a
  // session is attached. What was made must be undone in reverse: the target is closed first, then
  // its context disposed.
  TempDir dir;
  testing::FakeDevtools fake([](const json::Tree& command) {
    using Fake = testing::FakeDevtools;
    const std::string method = command["method"].get<std::string>();
    json::Tree result = json::Tree::object();
    // These two ids are what the cleanup commands must carry. Other methods get an empty result,
    // which is enough for the version probe and for both cleanup calls.
    if (method == "Target.createBrowserContext") result["browserContextId"] = "CTX";
    // Not an id a target has: no session is asked for.
    if (method == "Target.createTarget") result["targetId"] = "T/1";
    return std::vector<Fake::Send>{{Fake::reply(command, result)}};
  });
  auto launched = Browser::launch(fake.program(dir.path(), "browser"), dir / "profile", LaunchOptions{});
  ASSERT_TRUE(launched) << launched.error().display();
  auto opened = launched->open_page(true);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CdpError::Kind::Connection);
  std::vector<std::string> sent;
  for (const json::Tree& command : fake.commands()) sent.push_back(command.dump());
  // Id 1 appears twice because the probe in `launch` and the later page opening number their
  // commands separately. No attach command stands between ids 2 and 3, which shows that the bad id
  // was refused before anything was sent for it.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"id":1,"method":"Browser.getVersion","params":{}})",
                      R"({"id":1,"method":"Target.createBrowserContext","params":{}})",
                      R"({"id":2,"method":"Target.createTarget","params":{"url":"about:blank","browserContextId":"CTX"}})",
                      R"({"id":3,"method":"Target.closeTarget","params":{"targetId":"T/1"}})",
                      R"({"id":4,"method":"Target.disposeBrowserContext","params":{"browserContextId":"CTX"}})",
                  }));
}

// A browser left running on the same profile by an earlier run is ended
// before the new one starts; otherwise the new one would hand its start
// over to the old one and leave.
// The real browser, started as root with its sandbox on, will not run,
// and says why: those are the words the launch gives.
TEST(BrowserLaunch, ARealBrowserThatRefusesRootSaysSo) {
  if (!testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "the browser refuses only root";
  TempDir dir;
  // getenv gives null when the variable is unset, and a string must not be built from null, so
  // that case is passed on as no value.
  const char* path = std::getenv("PATH");
  auto program = find_browser(std::nullopt, path ? std::optional<std::string>(path) : std::nullopt);
  ASSERT_TRUE(program);
  auto launched = Browser::launch(*program, dir / "profile", LaunchOptions{});
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().kind, CdpError::Kind::Launch);
  const std::string said = launched.error().display();
  // The exit status is left open, and the words are looked for anywhere in the message, so text
  // around them may differ between browser builds.
  EXPECT_TRUE(said.starts_with("the browser did not start: it exited (")) << said;
  EXPECT_NE(said.find("Running as root without --no-sandbox is not supported"), std::string::npos) << said;
}

// `close_stale` finds the old browser through the profile's lock link and then looks for the exact
// "--user-data-dir=" argument in its command line. The browser started here must therefore name
// the profile just as `launch` would, or it would be left alone.
TEST(BrowserLaunch, AStaleRealBrowserIsClosedFirst) {
  if (!testing::have_chromium()) GTEST_SKIP() << "chromium is not installed";
  TempDir dir;
  const fs::path profile = dir / "profile";
  fs::create_directories(profile);
  sys::Command command;
  command.program = testing::sandboxless_browser(dir / "bin").string();
  command.args = {"--user-data-dir=" + profile.string(), "--headless=new", "about:blank"};
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  command.group = sys::ProcessGroup::NewGroup;
  auto stale = sys::Child::spawn(command);
  ASSERT_TRUE(stale) << stale.error().text();
  // The link's target is a host and a pid, not a file, so a check that follows links would find
  // nothing; `is_symlink` looks at the link itself. Launching before the lock exists would leave
  // `close_stale` with no process to find.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::is_symlink(profile / "SingletonLock"); },
                                       std::chrono::seconds(60)));

  auto launched = testing::launch_test_browser(dir.path());
  ASSERT_TRUE(launched) << launched.error().display();
  // The stale browser is this test's child. `close_stale` only signals it, so it has to be reaped
  // here.
  auto ended = stale->wait_for(std::chrono::seconds(30));
  ASSERT_TRUE(ended);
  // The outer result tells whether the waiting worked, the inner value whether the process ended
  // within the thirty seconds.
  EXPECT_TRUE(ended->has_value()) << "the stale browser ended";
  EXPECT_TRUE(launched->is_running());
  auto version = launched->version();
  ASSERT_TRUE(version) << version.error().display();
  EXPECT_TRUE(version->first.find('/') != std::string::npos) << version->first;
  const pid_t pid = launched->pid();
  launched = std::unexpected(CdpError::protocol("dropped"));
  EXPECT_TRUE(test_support::wait_until([&] { return testing::browser_processes(pid, profile).empty(); }));
}

}  // namespace
}  // namespace cdp
