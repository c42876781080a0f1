// The servers folder this build laid out: its manifest opens with the
// build's own keyring and vouches for exactly the files beside it, which
// are this build's programs.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "signing/file_digest.h"
#include "signing/signing.h"
#include "test_support/test_support.h"

namespace {

// The JSON names described below must stay those the manifest tool writes, as the two programs
// declare their types separately.
struct Entry {
  std::string name;
  std::string sha256;
};
struct Manifest {
  std::string kid;
  std::string version;
  std::vector<Entry> files;
};

}  // namespace

// A specialization of json::Describe cannot be declared inside the unnamed namespace, so that
// namespace is closed here and opened again below.
template <>
struct json::Describe<Entry> {
  using T = Entry;
  static constexpr auto record =
      json::record<T>("Entry", json::field("name", &T::name), json::field("sha256", &T::sha256));
};
template <>
struct json::Describe<Manifest> {
  using T = Manifest;
  static constexpr auto record = json::record<T>("Manifest", json::field("kid", &T::kid),
                                                 json::field("version", &T::version), json::field("files", &T::files));
};

namespace {

const std::filesystem::path kFolder = KORVALE_TEST_SERVER_DIR;

TEST(ServersFolder, TheManifestOpensWithTheBuiltInKeysAndListsEveryFile) {
  // With an empty ring, open finds no key for any kid and would report an unknown key; this check
  // points at the build's key setting instead.
  ASSERT_FALSE(signing::Keyring::built_in().empty());
  // The tag must be the one the tool seals with: it is compared with the envelope's and is also
  // part of the signed bytes.
  auto payload = signing::open(test_support::read_text(kFolder / "manifest.sig"), signing::Keyring::built_in(), "server");
  ASSERT_TRUE(payload) << payload.error().text();
  auto manifest = json::read<Manifest>(*payload);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->version, KORVALE_VERSION);

  // Two maps from name to digest make the order of the folder irrelevant, and one comparison
  // catches a missing file, an extra one and a changed one.
  std::map<std::string, std::string> listed;
  for (const auto& e : manifest->files) listed[e.name] = e.sha256;
  std::map<std::string, std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
    const std::string name = entry.path().filename().string();
    // The manifest is written after the digests are taken and does not list itself. Nothing else
    // is skipped, so a dot file, which the tool leaves out, would fail the comparison.
    if (name == "manifest.sig") continue;
    auto digest = signing::file_sha256(entry.path());
    ASSERT_TRUE(digest) << digest.error().text();
    present[name] = *digest;
  }
  EXPECT_EQ(listed, present);

  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  // On a machine that reports x86_64, the first name looked for is
  // korvale-server-x86_64-unknown-linux-musl.
  const std::string arch = u.machine;
  EXPECT_TRUE(present.contains("korvale-server-" + arch + "-unknown-linux-musl"));
  EXPECT_TRUE(present.contains("korvale-" + arch + "-unknown-linux-musl"));
}

TEST(ServersFolder, TheShippedNamesAreThisBuildsPrograms) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::string arch = u.machine;
  // Two files that both fail to read do not pass as equal, since each error holds its own path.
  EXPECT_EQ(signing::file_sha256(kFolder / ("korvale-server-" + arch + "-unknown-linux-musl")),
            signing::file_sha256(KORVALED_PROGRAM));
  EXPECT_EQ(signing::file_sha256(kFolder / ("korvale-" + arch + "-unknown-linux-musl")),
            signing::file_sha256(KORVALE_PROGRAM));
}

TEST(FileDigest, KnownDigestAndAMissingFile) {
  test_support::TempDir dir;
  const auto path = dir / "abc";
  test_support::write_file(path, "abc");
  EXPECT_EQ(signing::file_sha256(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::filesystem::remove(path);
  // The file is removed first, so the same path now gives the system's "no such file" error in
  // place of a digest.
  auto missing = signing::file_sha256(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), path.string() + ": No such file or directory");
}

}  // namespace
