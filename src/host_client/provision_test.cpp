/*
 * Exercises digesting, manifest reading, signature checks and installation against real files and
 * real shell runs, either in a temporary home on this machine or over SSH to a test server.
 * Shipped builds the inputs: two small scripts named like x86_64 binaries, a keyring, and
 * manifests sealed with a key generated for each instance. Installation tests look at the far home
 * directly, by digest, mode and inode, since both kinds of home are folders this process can read.
 * Because only x86_64 files are supplied, the successful installs need a Linux x86_64 machine.
 */
#include "host_client/provision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "host_client/testing/ssh_server.h"
#include "test_support/test_support.h"

namespace host_client::remote {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The "+" is one of the punctuation characters version_ok admits, so it is carried through the
// scripts, file names and manifests here.
constexpr std::string_view kVersion = "0.1.30+test";

// A servers folder of small stand-in files and a manifest signed with a
// key made here.
struct Shipped {
  TempDir dir;
  signing::Keyring keyring;
  signing::KeyPair key = signing::generate().value();
  ServerBinaries binaries;

  Shipped() {
    // Must be the same id as the "kid" in manifest(), or the lookup finds no key for an otherwise
    // good signature.
    keyring.add("test-key", key.public_key);
    test_support::write_file(dir / kServerX86, "#!/bin/sh\necho server\n");
    test_support::write_file(dir / kCliX86, "#!/bin/sh\necho cli\n");
    // Taken after both writes, because only files that already exist are picked up; the two
    // aarch64 members stay empty.
    binaries = server_binaries_in(dir.path());
  }

  // Hashes the file as it is at the moment of the call, so a manifest built from it describes that
  // moment's content.
  std::string digest(std::string_view name) const { return sha256_file(dir / name).value(); }

  // files_json goes into the payload unescaped and is then signed, which lets a test seal a list
  // of the wrong shape and get past the signature check to the shape error.
  std::string manifest(std::string_view version, std::string files_json) const {
    const std::string payload =
        fmt::format(R"({{"kid":"test-key","version":"{}","files":{}}})", version, files_json);
    return signing::seal(payload, "server", key.seed).value();
  }
  // One entry is an object and the other a pair, so both accepted forms pass through
  // verify_binaries.
  std::string good_manifest() const {
    return manifest(kVersion, fmt::format(R"([{{"name":"{}","sha256":"{}"}},["{}","{}"]])", kServerX86,
                                          digest(kServerX86), kCliX86, digest(kCliX86)));
  }
};

std::string far_server(const fs::path& home) { return (home / ".korvale/bin" / fmt::format("korvale-server-{}", kVersion)).string(); }
fs::path far_cli(const fs::path& home) { return home / ".korvale/bin" / fmt::format("korvale-{}", kVersion); }

// Tells a kept file from a replaced one: an upload is written to a new file and moved into place,
// which changes the inode even when the bytes are equal. A failed stat gives 0, so two missing
// files would compare equal; callers check that the file exists first.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ServerDigest, IsTheSha256OfTheFile) {
  TempDir dir;
  test_support::write_file(dir / "f", "abc");
  EXPECT_EQ(sha256_file(dir / "f").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // text() carries the "protocol error: " prefix; the other tests compare detail(), which leaves
  // it out.
  EXPECT_EQ(sha256_file(dir / "none").error().text(),
            "protocol error: " + (dir / "none").string() + ": No such file or directory");
}

TEST(ServerManifestFiles, ReadsObjectsAndPairs) {
  // "AB" comes back in upper case: the reader keeps digests as written, and ignoring case is left
  // to the comparison in verify_binaries.
  auto files = read_manifest_files(R"([{"name":"a","sha256":"AB","extra":1},["b","cd"]])");
  ASSERT_TRUE(files) << files.error().text();
  EXPECT_EQ(*files, (std::vector<ManifestFile>{{"a", "AB"}, {"b", "cd"}}));
  EXPECT_TRUE(read_manifest_files(R"([{"name":"a"}])").error().message.starts_with("missing field `sha256`"));
  EXPECT_TRUE(read_manifest_files(R"([{"name":"a","name":"b","sha256":"x"}])")
                  .error()
                  .message.starts_with("duplicate field `name`"));
  // A pair needs both texts, and the outermost value must be an array.
  EXPECT_FALSE(read_manifest_files(R"([["a"]])"));
  EXPECT_FALSE(read_manifest_files(R"({"name":"a"})"));
}

TEST(ServerManifestCheck, PassesOnlyASignedManifestOfThisVersionWithTheseDigests) {
  Shipped shipped;
  EXPECT_TRUE(verify_binaries(shipped.binaries, shipped.good_manifest(), shipped.keyring, kVersion));

  std::string upper = shipped.digest(kServerX86);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string files_upper = fmt::format(R"([["{}","{}"],["{}","{}"]])", kServerX86, upper, kCliX86,
                                              shipped.digest(kCliX86));
  EXPECT_TRUE(verify_binaries(shipped.binaries, shipped.manifest(kVersion, files_upper), shipped.keyring, kVersion));

  // Has the length and digits of a real digest, so the case using it fails on the comparison and
  // not on the form.
  const std::string zeros(64, '0');
  struct Case {
    std::string manifest;
    std::string text;
  };
  // Each signed manifest departs from a good one in a single respect, so the expected text
  // identifies the check that stopped it. The last is not sealed at all and fails before its
  // content matters.
  const Case cases[] = {
      {shipped.manifest("0.1.29", fmt::format(R"([["{}","{}"],["{}","{}"]])", kServerX86, shipped.digest(kServerX86),
                                              kCliX86, shipped.digest(kCliX86))),
       fmt::format("the server manifest is for 0.1.29, not {}", kVersion)},
      {shipped.manifest(kVersion, fmt::format(R"([["{}","{}"]])", kServerX86, shipped.digest(kServerX86))),
       fmt::format("{} is not in the server manifest", kCliX86)},
      {shipped.manifest(kVersion, fmt::format(R"([["{}","{}"],["{}","{}"]])", kServerX86, zeros, kCliX86,
                                              shipped.digest(kCliX86))),
       fmt::format("{} does not match the server manifest", kServerX86)},
      {shipped.manifest(kVersion, R"([{"name":"x"}])"), "server manifest: missing field `sha256`"},
      {"{}", "server manifest: not a signed server document"},
  };
  for (const auto& c : cases) {
    auto checked = verify_binaries(shipped.binaries, c.manifest, shipped.keyring, kVersion);
    ASSERT_FALSE(checked) << c.text;
    // Only the start is compared, since the JSON reader's message may continue after the quoted
    // part.
    EXPECT_TRUE(checked.error().detail().starts_with(c.text)) << checked.error().detail();
  }
  signing::Keyring other;
  // Same id, different key: the lookup succeeds and the signature itself is what fails.
  other.add("test-key", signing::generate().value().public_key);
  EXPECT_EQ(verify_binaries(shipped.binaries, shipped.good_manifest(), other, kVersion).error().detail(),
            "server manifest: the signature does not match");
}

TEST(Provision, InstallsBothFilesOnceAndReplacesAnAlteredOne) {
  Shipped shipped;
  TempDir home;
  const HostShell shell{HostShell::Local{home.path()}};
  auto path = provision(shell, shipped.binaries, kVersion);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, far_server(home.path()));
  EXPECT_EQ(sha256_file(*path).value(), shipped.digest(kServerX86));
  EXPECT_EQ(sha256_file(far_cli(home.path())).value(), shipped.digest(kCliX86));
  EXPECT_EQ(test_support::mode_of(*path), 0700u);
  EXPECT_EQ(test_support::mode_of(far_cli(home.path())), 0700u);
  EXPECT_EQ(test_support::names_in(home / ".korvale/bin").size(), 2u) << "no upload file left";

  const auto server_inode = inode(*path);
  const auto cli_inode = inode(far_cli(home.path()));
  // Both files now match their shipped digests, so the probe alone settles the matter and neither
  // inode may change.
  ASSERT_TRUE(provision(shell, shipped.binaries, kVersion));
  EXPECT_EQ(inode(*path), server_inode) << "a second call uploads nothing";
  EXPECT_EQ(inode(far_cli(home.path())), cli_inode);

  test_support::write_file(*path, "#!/bin/sh\necho altered\n");
  ::chmod(path->c_str(), 0700);
  // The altered file was given mode 700 again, so its content is the only difference left for the
  // probe to find.
  ASSERT_TRUE(provision(shell, shipped.binaries, kVersion));
  EXPECT_EQ(sha256_file(*path).value(), shipped.digest(kServerX86)) << "an altered server is replaced";
  // Each file is judged separately: replacing the server leaves the matching CLI untouched.
  EXPECT_EQ(inode(far_cli(home.path())), cli_inode);
}

TEST(Provision, RefusesBeforeAnythingRuns) {
  Shipped shipped;
  TempDir home;
  const HostShell shell{HostShell::Local{home.path()}};
  // Empty, or holding a character the shell would interpret: a space, a quote, "$" or ";". The
  // version is placed in the scripts as it is, so these have to be refused first.
  for (const char* bad : {"", "1.0 x", "1'0", "1$0", "1;0"}) {
    auto path = provision(shell, shipped.binaries, bad);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().detail(), fmt::format("not a version: {}", bad));
  }
  EXPECT_TRUE(test_support::names_in(home.path()).empty());
}

TEST(Provision, AServerThereIsNeverTrustedWithoutAShippedCopyToMatch) {
  Shipped shipped;
  TempDir home;
  const HostShell shell{HostShell::Local{home.path()}};
  ASSERT_TRUE(provision(shell, shipped.binaries, kVersion));
  // The server installed just above is intact, yet without a shipped server there is no digest to
  // compare it with, so its presence does not count.
  ServerBinaries cli_only{.cli_x86_64 = shipped.binaries.cli_x86_64};
  auto path = provision(shell, cli_only, kVersion);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().detail(), "this build has no server for Linux x86_64; install korvale-server there");
}

TEST(Provision, AMachineWithoutADigestToolIsRefused) {
  Shipped shipped;
  TempDir home;
  TempDir bin;
  // These become the whole PATH, with sha256sum and shasum left out; the refusal then comes from
  // the missing digest tool and not from some other missing command.
  for (const char* tool : {"sh", "uname", "cut", "cat", "mkdir", "chmod", "mv", "rm"}) {
    fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
  }
  test_support::ScopedEnv path("PATH", bin.path().string());
  auto provisioned = provision(HostShell{HostShell::Local{home.path()}}, shipped.binaries, kVersion);
  ASSERT_FALSE(provisioned);
  EXPECT_EQ(provisioned.error().detail(), "no digest tool on the remote machine");
  // The refusal follows the probe, before an upload could create the folder.
  EXPECT_FALSE(fs::exists(home / ".korvale"));
}

TEST(ServerUpload, AMismatchLeavesNothingBehind) {
  TempDir home;
  TempDir bin;
  test_support::write_file(home / "local", "bytes");
  // A far side whose copy arrives altered: its digest tool sees other bytes.
  test_support::write_file(bin / "sha256sum", "#!/bin/sh\necho " + std::string(64, 'e') + " \"$1\"\n");
  fs::permissions(bin / "sha256sum", fs::perms::owner_all);
  // The fake tool's folder comes first to shadow the real sha256sum, while the system folders
  // still supply the other commands.
  test_support::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  auto out = install_file(HostShell{HostShell::Local{home.path()}}, "korvale-x", home / "local");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().detail(),
            "korvale-x arrived altered on the host (sha256 " + std::string(64, 'e') + "); it was deleted");
  // Neither the temporary upload nor the target name may remain after a mismatch.
  EXPECT_TRUE(test_support::names_in(home / ".korvale/bin").empty());
}

TEST(Provision, OverSshIntoAnEmptyRemoteHome) {
  Shipped shipped;
  testing::SshServer sshd;
  // Declared after sshd, whose value it uses, so the old PATH is restored before the server is
  // torn down.
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  const HostShell shell{HostShell::Ssh{std::string(testing::SshServer::kHost), std::nullopt, std::nullopt}};
  auto server = provision_verified(shell, shipped.binaries, shipped.good_manifest(), shipped.keyring, kVersion);
  ASSERT_TRUE(server) << server.error().text() << sshd.log();
  EXPECT_EQ(*server, far_server(sshd.remote_home()));
  EXPECT_EQ(test_support::mode_of(*server), 0700u);
  EXPECT_EQ(sha256_file(far_cli(sshd.remote_home())).value(), shipped.digest(kCliX86));
  EXPECT_EQ(test_support::mode_of(far_cli(sshd.remote_home())), 0700u);

  const auto server_inode = inode(*server);
  ASSERT_TRUE(provision(shell, shipped.binaries, kVersion));
  EXPECT_EQ(inode(*server), server_inode) << "a second call uploads nothing";

  test_support::write_file(*server, "#!/bin/sh\necho corrupted\n");
  ::chmod(server->c_str(), 0700);
  ASSERT_TRUE(provision(shell, shipped.binaries, kVersion));
  EXPECT_EQ(sha256_file(*server).value(), shipped.digest(kServerX86)) << "a corrupted server is replaced";
  EXPECT_EQ(test_support::names_in(sshd.remote_home() / ".korvale/bin").size(), 2u);
}

TEST(Provision, AManifestThatDoesNotMatchCopiesNothing) {
  Shipped shipped;
  testing::SshServer sshd;
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  const HostShell shell{HostShell::Ssh{std::string(testing::SshServer::kHost), std::nullopt, std::nullopt}};
  // Sealed before the file is rewritten below; in the other order digest() would hash the new
  // bytes and the manifest would match them.
  const std::string manifest = shipped.good_manifest();
  test_support::write_file(shipped.dir / kServerX86, "#!/bin/sh\necho swapped after signing\n");
  auto server = provision_verified(shell, shipped.binaries, manifest, shipped.keyring, kVersion);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().detail(), fmt::format("{} does not match the server manifest", kServerX86));
  // The missing folder shows that verification failed before any upload began.
  EXPECT_FALSE(fs::exists(sshd.remote_home() / ".korvale"));
}

}  // namespace
}  // namespace host_client::remote
