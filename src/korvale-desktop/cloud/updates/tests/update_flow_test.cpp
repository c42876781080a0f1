// Self-update end to end below the window: a check against a stand-in
// update server serving documents signed with the test's own key, the
// download of what it offers, and the install over a scratch AppImage,
// which is a shell script here so that its relaunch can be watched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "installer/testing/update_server.h"
#include "korvale-desktop/cloud/updates/linux_update.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/cloud/updates/after_start.h"
#include "korvale-desktop/cloud/updates/check.h"
#include "korvale-desktop/cloud/updates/fetch.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "platform/hash/sha256.h"
#include "signing/signing.h"
#include "test_support/test_support.h"
#include "updater/version.h"

namespace {

namespace updates = korvale_desktop::cloud::updates;
namespace linux_update = korvale_desktop::cloud::updates;
using installer_testing::UpdateServer;

// A program that leaves a line in `marker` when it runs: the scratch
// AppImage and the releases that replace it.
std::string program(std::string_view name, const std::filesystem::path& marker) {
  // The shell expands KORVALE_STATE_DIR when the script runs, so the line shows which data folder
  // the relaunch passed on. With the name "old" and the folder /s it reads "old /s". The >>
  // appends, so a second run would add a second line rather than hide behind the first.
  return fmt::format("#!/bin/sh\necho \"{} $KORVALE_STATE_DIR\" >> '{}'\n", name, marker.string());
}

// A data folder, an installed AppImage and the update state of a run
// started from it.
struct Install {
  // Has to stay the first member: the paths below are built from it in order of declaration. It is
  // also destroyed last, so the folder is still there while Updates, going earlier, waits for its
  // jobs.
  test_support::TempDir dir;
  std::filesystem::path state = dir.path() / "state";
  std::filesystem::path appimage = dir.path() / "apps" / "Korvale.AppImage";
  std::filesystem::path marker = dir.path() / "ran";
  std::shared_ptr<korvale_desktop::cloud::updates::Updates> updates;
  // The policy the checks ask, as start-up hands Updates the run's.
  std::shared_ptr<entitlement::Effective> policy = std::make_shared<entitlement::Effective>();
  // Puts an executable "old" program on disk before Updates is given its path. A `channel` of none
  // leaves Updates on "stable".
  explicit Install(std::optional<std::string> channel = std::nullopt) {
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(appimage.parent_path());
    test_support::write_file(appimage, program("old", marker));
    ::chmod(appimage.c_str(), 0755);
    // The lambda holds its own pointer to the policy, so a test can change `policy` after this and
    // the next check sees it. Each call gets a clone, not the shared object.
    updates = std::make_shared<korvale_desktop::cloud::updates::Updates>(
        appimage.string(), std::nullopt, std::move(channel), [policy = policy] { return policy->clone(); });
    // The folder is new and holds no refusal marker, so installing in place stays on.
    updates->set_state(state, true);
  }
};

std::string next_version() {
  // Newer than this build, whatever its version.
  return fmt::format("{}.1", build_info::version());
}

// One fresh key pair and a ring that trusts its public half. Two instances use the same "test-key"
// name for different keys, so a document sealed by one and checked with the other's ring fails on
// its signature, not on an unknown key name.
struct Keys {
  signing::KeyPair pair = *signing::generate();
  signing::Keyring ring;
  Keys() { ring.add("test-key", pair.public_key); }
  // The digest and size are taken from `bytes`, so pass the same text the server gives out at
  // `url`, or a later download would not match.
  std::string manifest(std::uint64_t serial, const std::string& version, const std::string& url,
                       const std::string& bytes) const {
    // Doubled braces are fmt's way to write one brace. The six single {} take the arguments in
    // order, from the serial to the size.
    const std::string payload = fmt::format(
        R"({{"kid":"test-key","serial":{},"releases":[{{"version":"{}","artifacts":[{{"os":"linux","arch":"{}","url":"{}","sha256":"{}","size":{}}}]}}]}})",
        serial, version, arch(), url, hash::sha256_hex(bytes), bytes.size());
    return *signing::seal(payload, "update", pair.seed);
  }
  // Chosen when compiling, so the manifest lists an artifact for the machine this test was built
  // for. Anything but aarch64 counts as x86_64.
  static std::string_view arch() {
#if defined(__aarch64__)
    return "aarch64";
#else
    return "x86_64";
#endif
  }
};

// Polls, because downloads and installs finish on other threads; false means the wait ran out.
// Callers mostly wait for a state to be left rather than for success, so a failure ends the wait
// at once and its message can be shown. That needs start_fetch to have left Idle by the time it
// returns.
bool fetch_is(const Install& in, auto pred) {
  return test_support::wait_until([&] { return pred(in.updates->fetch_state()); });
}

// Four checks run in turn on one Updates, each starting from the result, offer and serial the one
// before left. check_once works on the calling thread, so its effects can be read as soon as it
// returns.
TEST(UpdateFlow, ACheckOffersTheReleaseAndARepeatedOldManifestIsRefused) {
  Install in;
  // With no serial on record, 20 is taken as the first one. Removing a file that does not exist is
  // no error here.
  std::filesystem::remove(in.state / korvale_desktop::cloud::updates::kSerialFile);
  UpdateServer server;
  const Keys keys;
  const std::string release = program("new", in.marker);
  server.put("/stable.sig", keys.manifest(20, next_version(), server.url("/r"), release));
  const korvale_desktop::cloud::updates::CheckPlace place{server.base(), in.state, "desktop-a"};

  const auto first = korvale_desktop::cloud::updates::check_once(*in.updates, place, keys.ring);
  EXPECT_EQ(in.updates->checked_text(in.updates->checked()),
            fmt::format("Korvale {} is available. Click Install in the sidebar.", next_version()));
  EXPECT_EQ(first.outcome, updater::Outcome::Available);
  ASSERT_TRUE(in.updates->offer());
  EXPECT_EQ(in.updates->offer()->version, next_version());
  // The accepted serial is kept as decimal text and a newline. The next check compares against it,
  // which is what makes 19 too old.
  EXPECT_EQ(test_support::read_file(in.state / korvale_desktop::cloud::updates::kSerialFile), "20\n");
  // A check reads the manifest alone; the release at /r is not fetched until a download is asked
  // for.
  EXPECT_EQ(server.requested(), std::vector<std::string>{"/stable.sig"});

  // An older document served again (a replay) changes nothing on offer.
  server.put("/stable.sig", keys.manifest(19, std::string(build_info::version()), server.url("/r"), release));
  // This manifest is properly signed, so only its serial, 19 after 20, can be the reason to refuse
  // it. It lists the running version, and taking it would have left nothing newer to offer.
  korvale_desktop::cloud::updates::check_once(*in.updates, place, keys.ring);
  EXPECT_EQ(in.updates->checked_text(in.updates->checked()), "the update manifest is older than one already seen");
  ASSERT_TRUE(in.updates->offer());
  EXPECT_EQ(in.updates->offer()->version, next_version());
  EXPECT_EQ(test_support::read_file(in.state / korvale_desktop::cloud::updates::kSerialFile), "20\n");

  // Not signed by a key this build trusts.
  const Keys stranger;
  // Serial 30 is above the recorded 20, so the age of the document cannot be what stops it; the
  // signature must be.
  server.put("/stable.sig", stranger.manifest(30, next_version(), server.url("/r"), release));
  korvale_desktop::cloud::updates::check_once(*in.updates, place, keys.ring);
  EXPECT_EQ(in.updates->checked_text(in.updates->checked()), "the signature does not match");

  std::filesystem::remove(in.state / korvale_desktop::cloud::updates::kSerialFile);
  server.put("/stable.sig", "");
  // Nothing is expected to listen on port 1 of this machine, so the connection fails quickly and
  // without a network. The outcome is still a final Checked, so the user is not left reading that
  // a check is running.
  korvale_desktop::cloud::updates::check_once(*in.updates, {"http://127.0.0.1:1", in.state, "desktop-a"}, keys.ring);
  const auto failed = in.updates->checked();
  ASSERT_TRUE(failed && std::holds_alternative<updater::Checked>(*failed));
  EXPECT_EQ(std::get<updater::Checked>(*failed).outcome, updater::Outcome::Failed);
}

// The channel is the organisation's when its policy names one, else this
// computer's managed policy's, else KORVALE_CHANNEL's, else "stable".
TEST(UpdateFlow, TheChannelCheckedIsThePolicysThenThisComputersChoice) {
  UpdateServer server;
  // Returns the one path a check asked for. When there was not exactly one request it returns
  // their count as text, which then shows in the failed comparison.
  const auto requested_with = [&](std::optional<std::string> org_channel, std::optional<std::string> own) {
    Install in(std::move(own));
    const korvale_desktop::cloud::updates::CheckPlace place{server.base(), in.state, "desktop-a"};
    // Set after Updates was built, which works because the policy is asked afresh at each check.
    if (org_channel) in.policy->org = entitlement::OrgPolicy{.update_channel = std::move(org_channel)};
    // The server is shared by the calls and its list keeps growing. On the third call `before` is
    // 2, and one new request makes 3.
    const std::size_t before = server.requested().size();
    // The server has no document at these paths and the key is a throwaway. The check cannot
    // succeed, but the path it asked for is recorded all the same.
    korvale_desktop::cloud::updates::check_once(*in.updates, place, Keys().ring);
    const auto all = server.requested();
    return all.size() == before + 1 ? all.back() : fmt::format("{} requests", all.size() - before);
  };
  EXPECT_EQ(requested_with(std::nullopt, std::nullopt), "/stable.sig");
  EXPECT_EQ(requested_with(std::nullopt, "beta"), "/beta.sig");
  EXPECT_EQ(requested_with("lts", "beta"), "/lts.sig");
  EXPECT_EQ(requested_with("", "beta"), "/beta.sig") << "an empty choice is none";
}

// Takes one release along the whole path: start_fetch leads to Ready, hand_over installs that file
// and leads to Installed, and the two start-up steps then run on what was left in the data folder.
TEST(UpdateFlow, DownloadsInstallsAndTheNextStartSaysSo) {
  Install in;
  UpdateServer server;
  const std::string version = next_version();
  const std::string release = program("new", in.marker);
  server.put("/Korvale.AppImage", release);
  // Built by hand instead of coming from a check, since start_fetch needs only a version and an
  // artifact.
  const updater::Artifact artifact{"linux", std::string(Keys::arch()), server.url("/Korvale.AppImage"),
                                   hash::sha256_hex(release), release.size()};

  korvale_desktop::cloud::updates::start_fetch(*in.updates, version, artifact);
  ASSERT_TRUE(
      fetch_is(in, [](const korvale_desktop::cloud::updates::Fetch& f) { return !std::holds_alternative<korvale_desktop::cloud::updates::fetch::Downloading>(f); }));
  // One copy serves both the assertion and its message, so the two cannot see different states.
  const korvale_desktop::cloud::updates::Fetch ready = in.updates->fetch_state();
  ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Ready>(ready))
      << (std::holds_alternative<korvale_desktop::cloud::updates::fetch::Failed>(ready) ? std::get<korvale_desktop::cloud::updates::fetch::Failed>(ready).message : "");
  EXPECT_EQ(std::get<korvale_desktop::cloud::updates::fetch::Ready>(ready).path, in.state / "updates" / fmt::format("Korvale-{}.AppImage", version));

  // Returns before the install is finished, hence the second wait for Installing to end.
  ASSERT_TRUE(korvale_desktop::cloud::updates::hand_over(*in.updates));
  ASSERT_TRUE(
      fetch_is(in, [](const korvale_desktop::cloud::updates::Fetch& f) { return !std::holds_alternative<korvale_desktop::cloud::updates::fetch::Installing>(f); }));
  const korvale_desktop::cloud::updates::Fetch done = in.updates->fetch_state();
  ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Installed>(done));
  EXPECT_FALSE(std::get<korvale_desktop::cloud::updates::fetch::Installed>(done).quit_needed);
  EXPECT_EQ(test_support::read_file(in.appimage), release);
  // The download itself is kept as 0600, so the install has to give the new file the 0755 of the
  // program it replaces; without the execute bits it could not be relaunched. The mask drops the
  // file-type bits.
  EXPECT_EQ(test_support::mode_of(in.appimage) & 0777, 0755u);

  // The next start reports it once.
  EXPECT_EQ(korvale_desktop::cloud::updates::after_start(in.state), fmt::format("Korvale {} is installed.", version));
  // The first call used up the install's record, so a second start has nothing to tell.
  EXPECT_EQ(korvale_desktop::cloud::updates::after_start(in.state), std::nullopt);
  // And keeps the download of the newer version until that version runs.
  korvale_desktop::cloud::updates::remove_installed_downloads(in.state);
  // This process still runs the old version, so the download counts as newer although it has been
  // installed.
  EXPECT_EQ(test_support::names_in(in.state / "updates"),
            std::vector<std::string>{fmt::format("Korvale-{}.AppImage", version)});

  // Put the old program back for the other tests.
  test_support::write_file(in.appimage, program("old", in.marker));
}

// Serves a release that differs from its digest in one byte and checks that neither the installed
// program nor the updates folder takes it.
TEST(UpdateFlow, ACorruptedDownloadIsRefusedAndTheInstalledFileStays) {
  Install in;
  UpdateServer server;
  const std::string version = fmt::format("{}.2", build_info::version());
  const std::string release = program("new", in.marker);
  std::string corrupted = release;
  // The release ends in a single quote and a newline, so this turns the quote into '#'. The length
  // stays the same, which leaves the digest as the only thing that can catch the change.
  corrupted[corrupted.size() - 2] = '#';
  server.put("/Korvale.AppImage", corrupted);
  const std::string before = *test_support::read_file(in.appimage);

  // The digest is that of the intact release, while the server sends the altered one.
  korvale_desktop::cloud::updates::start_fetch(
      *in.updates, version,
      {"linux", std::string(Keys::arch()), server.url("/Korvale.AppImage"), hash::sha256_hex(release), release.size()});
  ASSERT_TRUE(
      fetch_is(in, [](const korvale_desktop::cloud::updates::Fetch& f) { return !std::holds_alternative<korvale_desktop::cloud::updates::fetch::Downloading>(f); }));
  const korvale_desktop::cloud::updates::Fetch state = in.updates->fetch_state();
  ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Failed>(state));
  EXPECT_EQ(std::get<korvale_desktop::cloud::updates::fetch::Failed>(state).message, "the download does not match its SHA-256 digest");
  // Only a Ready state can be handed over, so a failed download stops here and the old program is
  // not touched.
  EXPECT_EQ(korvale_desktop::cloud::updates::hand_over(*in.updates).error(), "No update is ready.");
  EXPECT_EQ(test_support::read_file(in.appimage), before);
  // The final file name must stand for a checked download, so nothing may be left under it.
  EXPECT_FALSE(std::filesystem::exists(in.state / "updates" / fmt::format("Korvale-{}.AppImage", version)));
}

// Whatever the umask lets through, what the update keeps in the data
// folder is its user's alone from its first write: the serial, the
// download and its folder, the install's result and the refusal's marker.
TEST(UpdateFlow, WhatItKeepsInTheDataFolderIsPrivate) {
  // With 022 a plain create would give files 0644 and folders 0755, so the 0600 and 0700 wanted
  // below can come only from the code asking for them.
  test_support::ScopedUmask umask{022};
  Install in;
  std::filesystem::remove(in.state / korvale_desktop::cloud::updates::kSerialFile);
  // A mode is given when a file or folder is created, so the update code has to create these
  // itself.
  std::filesystem::remove_all(in.state / "updates");
  UpdateServer server;
  const Keys keys;
  const std::string version = fmt::format("{}.3", build_info::version());
  const std::string release = program("new", in.marker);
  server.put("/stable.sig", keys.manifest(40, version, server.url("/r"), release));
  server.put("/r", release);
  korvale_desktop::cloud::updates::check_once(*in.updates, {server.base(), in.state, "desktop-a"}, keys.ring);
  EXPECT_EQ(test_support::mode_of(in.state / korvale_desktop::cloud::updates::kSerialFile) & 0777, 0600u);

  korvale_desktop::cloud::updates::start_fetch(
      *in.updates, version,
      {"linux", std::string(Keys::arch()), server.url("/r"), hash::sha256_hex(release), release.size()});
  ASSERT_TRUE(
      fetch_is(in, [](const korvale_desktop::cloud::updates::Fetch& f) { return !std::holds_alternative<korvale_desktop::cloud::updates::fetch::Downloading>(f); }));
  ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Ready>(in.updates->fetch_state()));
  const auto downloaded = std::get<korvale_desktop::cloud::updates::fetch::Ready>(in.updates->fetch_state()).path;
  EXPECT_EQ(test_support::mode_of(downloaded) & 0777, 0600u);
  EXPECT_EQ(test_support::mode_of(in.state / "updates") & 0777, 0700u);

  // An install that fails leaves its result for the next start.
  std::filesystem::remove(in.state / korvale_desktop::cloud::updates::kResultFile);
  // Called directly, so the install runs on this thread and hands back its final state. The digest
  // is not the download's, which makes it fail, yet the result file must still be written.
  const auto failed = korvale_desktop::cloud::updates::install_appimage(*in.updates, version, downloaded, std::string(64, '0'), in.appimage);
  ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Failed>(failed));
  EXPECT_EQ(test_support::mode_of(in.state / korvale_desktop::cloud::updates::kResultFile) & 0777, 0600u);
  std::filesystem::remove(in.state / korvale_desktop::cloud::updates::kResultFile);

  // The marker of a refused install, left by a process of its own: this
  // one must go on installing.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // set_refused changes only the child's copy of Updates; the marker file is what reaches the
  // parent. The child leaves by _exit so that it neither carries on with the tests nor runs the
  // parent's exit handlers.
  if (child == 0) {
    in.updates->set_refused(in.dir.path() / "refused", "1.0.0");
    ::_exit(0);
  }
  int status = 0;
  // Waiting first makes sure that the marker is complete before its mode is read. The "refused"
  // folder did not exist, so set_refused made it too.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(test_support::mode_of(in.dir.path() / "refused" / korvale_desktop::cloud::updates::kRefusedMarker) & 0777, 0600u);
  EXPECT_EQ(test_support::mode_of(in.dir.path() / "refused") & 0777, 0700u);
}

// A failed download says why in the log, whole.
TEST(UpdateFlow, AFailedDownloadIsLoggedWithItsReason) {
  Install in;
  // Has to come before the download starts, or its failure would not reach these files.
  diag::init_logging_with_files("info", {}, in.dir.path() / "logs", "test");
  korvale_desktop::cloud::updates::start_fetch(
      *in.updates, "9.8.7",
      {"linux", std::string(Keys::arch()), "http://127.0.0.1:1/Korvale.AppImage", std::string(64, 'a'), 10});
  ASSERT_TRUE(fetch_is(in, [](const korvale_desktop::cloud::updates::Fetch& f) { return std::holds_alternative<korvale_desktop::cloud::updates::fetch::Failed>(f); }));
  const std::string why = std::get<korvale_desktop::cloud::updates::fetch::Failed>(in.updates->fetch_state()).message;
  const std::string log = diag::testing::logged(in.dir.path() / "logs");
  // The space at the end keeps 9.8.7 from matching a longer version such as 9.8.70.
  const size_t at = log.find("update failed version=9.8.7 ");
  ASSERT_NE(at, std::string::npos) << log;
  // Looks only within the line found, and only for the reason up to its first colon: "the download
  // failed: no route" is searched as "the download failed". A reason without a colon is searched
  // whole.
  EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(why.substr(0, why.find(':'))), std::string::npos) << log;
}

// The sidebar has little room: a failure's reason wraps there rather than
// being cut off after a few words.
TEST(UpdateFlow, AFailuresReasonIsShownWholeInTheSidebar) {
  Install in;
  // Without a path to install to, the sidebar offers the download page and has no install failure
  // to show.
  if (!in.updates->install_path())
    GTEST_SKIP() << "this process took itself for no AppImage before the install was set";
  korvale_desktop::testing::WorkbenchRig rig;
  rig.open({.updates = in.updates});
  auto& w = *rig.window;
  const updater::Artifact artifact{"linux", std::string(Keys::arch()), "https://dl.example/K.AppImage",
                                   std::string(64, 'a'), 3};
  in.updates->set_offer(korvale_desktop::cloud::updates::Offer{korvale_desktop::cloud::updates::Offer::Kind::Update, next_version(), artifact});
  // set_offer only stores its value, so the view is told to redraw here. Moving the clock on and
  // letting the work run out gives the layout time to settle before the text is measured.
  const auto shown = [&] {
    rig.with([](korvale_desktop::workbench::Workbench&, auto& cx) { cx.notify(); });
    rig.t.advance(std::chrono::milliseconds(300));
    rig.t.run_until_parked();
    return w.find("#update-offer-text");
  };
  // Measured before the failure is set, to learn how high one line is in this window.
  const auto one_line = shown();
  ASSERT_TRUE(one_line);
  const std::string why =
      "the download failed: Could not resolve host: downloads.example.invalid, and the release host named no other";
  in.updates->set_fetch(korvale_desktop::cloud::updates::fetch::Failed{next_version(), why});
  const auto failed = shown();
  ASSERT_TRUE(failed);
  EXPECT_EQ(w.find("#update-offer")->name, fmt::format("The update failed: {}. Try again", why));
  EXPECT_GT(failed->bounds.size.height, 2 * one_line->bounds.size.height) << "the reason is cut to one line";
}

TEST(UpdateFlow, StartFetchTakesOnlyVersionsItCanName) {
  Install in;
  // The version becomes part of a file name, Korvale-{version}.AppImage, so a path separator, a
  // space and a text of 65 characters are all turned down.
  for (std::string bad : {std::string(65, '1'), std::string("1.0 beta"), std::string("../1.0")}) {
    SCOPED_TRACE(bad);
    korvale_desktop::cloud::updates::start_fetch(*in.updates, bad, {"linux", "x86_64", "https://dl.example/x", std::string(64, 'a'), 1});
    // Read without waiting: the refusal is made before any download is started.
    const korvale_desktop::cloud::updates::Fetch state = in.updates->fetch_state();
    ASSERT_TRUE(std::holds_alternative<korvale_desktop::cloud::updates::fetch::Failed>(state));
    EXPECT_EQ(std::get<korvale_desktop::cloud::updates::fetch::Failed>(state).message, "the release names a version this app does not take");
  }
  // Nothing starts while a download runs.
  in.updates->set_fetch(korvale_desktop::cloud::updates::fetch::Downloading{"9.9.9", 1, 2});
  korvale_desktop::cloud::updates::start_fetch(*in.updates, "9.9.8", {"linux", "x86_64", "https://dl.example/x", std::string(64, 'a'), 1});
  // Still 9.9.9: the second request neither replaced the running download nor turned it into a
  // failure.
  EXPECT_EQ(korvale_desktop::cloud::updates::version_of(in.updates->fetch_state()), "9.9.9");
}

// The process a relaunch waits for: ended and reaped however the test
// ends, so that no copy of this program is left waiting.
class OldProcess {
 public:
  // The child sleeps until it is killed; the loop is there because pause returns after a handled
  // signal. If fork fails pid_ is -1, which the test checks before using it.
  OldProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~OldProcess() { end(); }
  OldProcess(const OldProcess&) = delete;
  OldProcess& operator=(const OldProcess&) = delete;

  pid_t pid() const { return pid_; }
  void end() {
    // Zero or less must not reach kill, where 0 means this process's own group and -1 every
    // process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes a second call, such as the destructor's after an explicit end(), do nothing. The
    // number may belong to another process once the child is reaped, which is also why the wait
    // comes first: until then the dead child still holds its pid.
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// The processes started with `state` as their data folder, by name.
std::vector<std::string> names_started_for(const std::filesystem::path& state) {
  std::vector<std::string> names;
  // Finds processes by the data folder in their environment. Each test's folder is its own, so
  // copies started by other runs are not counted.
  for (pid_t pid : test_support::running_with("KORVALE_STATE_DIR=" + state.string())) {
    // comm holds the command's name and a newline, cut below so that it can be compared with
    // "sleep". The test for empty text comes first because back() needs at least one character.
    std::string name = test_support::read_text(fmt::format("/proc/{}/comm", pid));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

TEST(UpdateFlow, TheRelaunchWaitsForTheOldProcessThenStartsTheInstalledCopy) {
  Install in;
  std::filesystem::remove(in.marker);
  OldProcess old;
  ASSERT_GT(old.pid(), 0);
  // The installed file is still the "old" program here, so that is the name expected in the
  // marker.
  ASSERT_TRUE(korvale_desktop::cloud::updates::start_after(in.updates->appimage().installed(), old.pid(), in.state));
  // While the old process lives the new copy waits: its shell has found it
  // running and sleeps before it looks again.
  ASSERT_TRUE(test_support::wait_until([&] { return std::ranges::count(names_started_for(in.state), "sleep") > 0; }));
  // The marker is written only when the program runs, so its absence shows that the new copy is
  // still held back.
  EXPECT_FALSE(std::filesystem::exists(in.marker));
  old.end();
  ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(in.marker); }));
  // The shell creates the marker before echo has written to it, so the file may exist and be empty
  // for a moment. Hence a second wait, for the full line.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_file(in.marker) == fmt::format("old {}\n", in.state.string()); }))
      << test_support::read_file(in.marker).value_or("");
}

TEST(UpdateAfterStart, ReportsTheLastInstallOnceAndDropsWhatDoesNotRead) {
  struct Case {
    std::string record;
    std::optional<std::string> text;
  };
  // A null error means the install worked. A record without a version, or one that is not JSON,
  // gives no message.
  const std::vector<Case> cases = {
      {R"({"version":"2.0.0","error":null,"refused":false})", "Korvale 2.0.0 is installed."},
      {R"({"version":"2.0.0","error":"disk full","refused":false})", "Korvale 2.0.0 was not installed: disk full"},
      {R"({"error":"x"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    test_support::TempDir dir;
    test_support::write_file(dir.path() / "update-result.json", c.record);
    EXPECT_EQ(korvale_desktop::cloud::updates::after_start(dir.path()), c.text);
    // Removed in the unreadable cases too, so that a bad record is not met again at each start.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "update-result.json"));
  }
}

TEST(UpdateAfterStart, KeepsOnlyDownloadsOfNewerVersions) {
  test_support::TempDir dir;
  const std::string running(build_info::version());
  const std::string newer = fmt::format("{}.1", running);
  // Packages of the three platforms are kept alike, whichever one the test runs on; only the
  // version in the name decides.
  const std::vector<std::string> kept = {fmt::format("Korvale-{}.AppImage", newer), fmt::format("Korvale-{}.dmg", newer),
                                         fmt::format("KorvaleSetup-{}.exe", newer)};
  // Dropped for different reasons: the running version itself, an older one, an unfinished
  // download even though its version is newer, and a file that is no download.
  const std::vector<std::string> dropped = {fmt::format("Korvale-{}.AppImage", running), "Korvale-0.0.1.AppImage",
                                            fmt::format(".Korvale-{}.AppImage.part", newer), "notes.txt"};
  for (const auto& name : kept) test_support::write_file(dir.path() / "updates" / name, "x");
  for (const auto& name : dropped) test_support::write_file(dir.path() / "updates" / name, "x");
  // A folder with something in it, so removing it takes more than deleting a single file.
  std::filesystem::create_directories(dir.path() / "updates" / fmt::format("Korvale-{}.app", running) / "Contents");
  korvale_desktop::cloud::updates::remove_installed_downloads(dir.path());
  auto names = test_support::names_in(dir.path() / "updates");
  // A folder is listed in no set order, so both sides are sorted before they are compared.
  std::ranges::sort(names);
  auto expected = kept;
  std::ranges::sort(expected);
  EXPECT_EQ(names, expected);
}

}  // namespace
