// A release file fetched from a stand-in server on loopback and put in the
// place of a scratch program file: what is refused leaves nothing behind
// under the final name, and the installed file untouched byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "installer/download.h"
#include "installer/replace.h"
#include "installer/testing/update_server.h"
#include "platform/hash/sha256.h"
#include "platform/sys/thread_set.h"
#include "test_support/other_user.h"
#include "test_support/test_support.h"

namespace {

using installer_testing::UpdateServer;

// The literal is split because E is a hexadecimal digit and would otherwise be read as part of the
// \x7f escape. The result has four bytes more than n, so 300'000 gives 300'004.
std::string program_bytes(char fill, std::size_t n) {
  std::string bytes = "\x7f" "ELF";
  bytes.append(n, fill);
  return bytes;
}

// Each Rig has its own scratch folder and server, so tests share no files and no request log.
struct Rig {
  test_support::TempDir dir;
  UpdateServer server;
  const std::string release = program_bytes('n', 300'000);  // several reads' worth
  std::filesystem::path updates() const { return dir.path() / "updates"; }

  // A request that matches the release in size and digest, so a test changes just the one thing it
  // is about. The updates folder is not made here; the download has to create it.
  installer::Download of(const std::string& path) const {
    return {.url = server.url(path),
            .sha256 = hash::sha256_hex(release),
            .size = release.size(),
            .folder = updates(),
            .name = "Korvale-2.0.0.AppImage"};
  }
};

TEST(Download, StreamsTheFileUnderItsNameOnceItMatches) {
  Rig rig;
  rig.server.put("/Korvale-2.0.0.AppImage", rig.release);
  std::uint64_t last_done = 0;
  std::uint64_t last_total = 0;
  int reports = 0;
  auto file = installer::download(rig.of("/Korvale-2.0.0.AppImage"), [&](std::uint64_t done, std::uint64_t total) {
    // Progress counts the total so far and may not go backwards.
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
    ++reports;
  });
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file, rig.updates() / "Korvale-2.0.0.AppImage");
  EXPECT_EQ(test_support::read_file(*file), rig.release);
  EXPECT_EQ(last_done, rig.release.size());
  EXPECT_EQ(last_total, rig.release.size());
  // More than one report shows that the file arrived in pieces and not as a whole.
  EXPECT_GT(reports, 1);
  // The final name is the only entry, so no temporary file remained beside it.
  EXPECT_EQ(test_support::names_in(rig.updates()), std::vector<std::string>{"Korvale-2.0.0.AppImage"});
}

// The first address is plain http to this computer, which is accepted as a starting point. A
// redirect has to lead to https, so the same server's own plain address is refused as a target.
TEST(Download, FollowsNoRedirectToPlainHttp) {
  Rig rig;
  rig.server.put("/real", rig.release);
  rig.server.redirect("/moved", rig.server.url("/real"));
  auto file = installer::download(rig.of("/moved"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), installer::DownloadError::Kind::Failed);
  EXPECT_TRUE(file.error().text().starts_with("the download failed: ")) << file.error().text();
  // The target was not even asked for: the refusal comes before a second request.
  EXPECT_EQ(rig.server.requested(), std::vector<std::string>{"/moved"});
}

TEST(Download, RefusesWhatDoesNotMatchAndLeavesNoFile) {
  struct Case {
    std::string name;
    std::string served;  // at /file; empty: nothing there
    // Left empty when the fault lies in what the server sends; otherwise it alters the request.
    std::function<void(installer::Download&)> change;
    std::string error;
    installer::DownloadError::Kind kind;
  };
  using Kind = installer::DownloadError::Kind;
  const std::string release = program_bytes('n', 300'000);
  std::string flipped = release;
  // Keeps the length, so the size check passes and only the digest can tell the difference.
  flipped[150'000] = 'x';
  sys::ThreadSet ending;  // the owner of a download that is going
  // Stopped before the download starts, so the first piece already meets the signal. The object
  // has to outlive the loop, because a case below refers to it.
  ending.stop();
  // The announced size is 300004 throughout. "shorter" serves 1000 bytes, "longer" serves 300008
  // and so passes the cap, and the cases that alter the address, digest or name fail before a
  // request is made.
  const std::vector<Case> cases = {
      {"one byte changed", flipped, {}, "the download does not match its SHA-256 digest", Kind::Mismatch},
      {"shorter", release.substr(0, 1000), {}, "the download has 1000 bytes instead of 300004", Kind::WrongSize},
      {"longer", release + "tail", {}, "the download is larger than the 300004 bytes announced", Kind::TooLarge},
      {"missing", "", {}, "the download failed: the service answered 404 Not Found", Kind::Failed},
      {"plain http elsewhere", release,
       [](installer::Download& d) { d.url = "http://updates.example/Korvale-2.0.0.AppImage"; },
       "the download address is neither https nor on this computer", Kind::NotHttps},
      {"a digest that is no digest", release, [](installer::Download& d) { d.sha256 = "ABC"; },
       "the release names no valid SHA-256 digest", Kind::NoDigest},
      {"a name that climbs out", release, [](installer::Download& d) { d.name = "../Korvale"; },
       "the download has no usable file name", Kind::NoName},
      {"stopped by its owner", release, [&](installer::Download& d) { d.stop_fd = ending.stop_fd(); },
       "the download was stopped", Kind::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a file found afterwards can only come from that case.
    Rig rig;
    if (!c.served.empty()) rig.server.put("/file", c.served);
    auto what = rig.of("/file");
    // Calling an empty std::function throws, hence the test first.
    if (c.change) c.change(what);
    auto file = installer::download(what);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind(), c.kind);
    EXPECT_EQ(file.error().text(), c.error);
    EXPECT_FALSE(std::filesystem::exists(rig.updates() / "Korvale-2.0.0.AppImage"));
    // Looks for the temporary file by name. If its naming changes, this line has to follow, or it
    // would pass without checking anything.
    EXPECT_FALSE(std::filesystem::exists(rig.updates() / ".Korvale-2.0.0.AppImage.part"));
  }
}

TEST(Replace, PutsTheDownloadInPlaceRunnable) {
  Rig rig;
  rig.server.put("/Korvale-2.0.0.AppImage", rig.release);
  const auto installed = rig.dir.path() / "apps" / "Korvale.AppImage";
  std::filesystem::create_directories(installed.parent_path());
  test_support::write_file(installed, program_bytes('o', 1000));
  // Under this mask a file created with 0755 would end up as 0700, so the 0755 expected below has
  // to be set explicitly.
  test_support::ScopedUmask umask(0077);

  auto file = installer::download(rig.of("/Korvale-2.0.0.AppImage"));
  ASSERT_TRUE(file) << file.error().text();
  auto done = installer::replace(*file, hash::sha256_hex(rig.release), installed);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(test_support::read_file(installed), rig.release);
  EXPECT_EQ(test_support::mode_of(installed) & 0777, 0755u);
  EXPECT_EQ(test_support::names_in(installed.parent_path()), std::vector<std::string>{"Korvale.AppImage"});
}

TEST(Replace, AFileChangedSinceTheDownloadLeavesTheInstalledOneAsItWas) {
  Rig rig;
  const auto installed = rig.dir.path() / "Korvale.AppImage";
  const std::string old = program_bytes('o', 1000);
  test_support::write_file(installed, old);
  ::chmod(installed.c_str(), 0755);
  rig.server.put("/Korvale-2.0.0.AppImage", rig.release);
  auto file = installer::download(rig.of("/Korvale-2.0.0.AppImage"));
  ASSERT_TRUE(file) << file.error().text();
  // Something wrote over the download after it was checked.
  std::string tampered = rig.release;
  // Flips the lowest bit of one byte past the four-byte header, turning an n into an o. The length
  // stays the same, so only hashing the file again reveals the change.
  tampered[10] ^= 1;
  test_support::write_file(*file, tampered);

  auto done = installer::replace(*file, hash::sha256_hex(rig.release), installed);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "the download does not match its SHA-256 digest");
  // refused is kept for a folder that may not be written; a digest mismatch is an ordinary
  // failure.
  EXPECT_FALSE(done.error().refused);
  EXPECT_EQ(test_support::read_file(installed), old);
  // The installed file lies directly in the scratch folder here, so a leftover beside it would be
  // listed. "updates" is the download's own folder.
  EXPECT_EQ(test_support::names_in(rig.dir.path()), (std::vector<std::string>{"Korvale.AppImage", "updates"}));
}

TEST(Replace, AFolderThatCannotBeWrittenIsARefusal) {
  // The install runs as a user who may not write the program's folder: as
  // root (CI), as another user made for the test; otherwise in a folder
  // made read-only.
  std::string why;
  // Root is not held back by permission bits, so a read-only folder would prove nothing there and
  // another user is needed.
  auto other = test_support::running_as_root() ? test_support::OtherUser::make(&why) : nullptr;
  if (test_support::running_as_root() && !other) GTEST_SKIP() << why;
  Rig rig;
  const auto apps = rig.dir.path() / "apps";
  std::filesystem::create_directories(apps);
  const auto installed = apps / "Korvale.AppImage";
  test_support::write_file(installed, "old");
  const auto download = rig.dir.path() / "new";
  // The modes set below let another user reach and read this file, leaving the program's folder as
  // the only obstacle.
  test_support::write_file(download, rig.release);
  ::chmod(rig.dir.path().c_str(), 0755);
  ::chmod(download.c_str(), 0644);
  if (!other) ::chmod(apps.c_str(), 0555);

  const std::string digest = hash::sha256_hex(rig.release);
  // Giving up root cannot be undone within a process, so a child does it and the test keeps its
  // rights for the checks and the cleanup.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Exit code 2
    // means the switch failed, 1 that the replacement succeeded or failed in another way, and 0
    // that it was refused. _exit ends the child without running destructors, so the scratch folder
    // stays for the parent.
    if (other && (::setgid(other->gid()) != 0 || ::setuid(other->uid()) != 0)) ::_exit(2);
    auto done = installer::replace(download, digest, installed);
    ::_exit(!done && done.error().refused ? 0 : 1);
  }
  int status = 0;
  // The child has to finish before the folder is made writable again, or it could miss the
  // condition under test.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(apps.c_str(), 0755);
  // A child ended by a signal has no exit code, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(test_support::read_file(installed), "old");
}

}  // namespace
