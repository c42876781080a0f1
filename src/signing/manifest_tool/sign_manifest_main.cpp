// korvale-sign-manifest <folder> <seed file> <kid> <version>
//
// Writes <folder>/manifest.sig: the signed list of the SHA-256 digests of
// every file in the folder, which a desktop checks before it uploads one of
// them to another machine. A build-time tool; it is never shipped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "signing/file_digest.h"
#include "signing/signing.h"

namespace {

struct ManifestFile {
  std::string name;
  std::string sha256;
};

// The key id travels inside the signed payload: seal refuses a payload without one, and open uses
// it to find the key.
struct ServerManifest {
  std::string kid;
  std::string version;
  std::vector<ManifestFile> files;
};

}  // namespace

template <>
struct json::Describe<ManifestFile> {
  using T = ManifestFile;
  static constexpr auto record = json::record<T>("ManifestFile", json::field("name", &T::name),
                                                 json::field("sha256", &T::sha256));
};

template <>
struct json::Describe<ServerManifest> {
  using T = ServerManifest;
  static constexpr auto record =
      json::record<T>("ServerManifest", json::field("kid", &T::kid), json::field("version", &T::version),
                      json::field("files", &T::files));
};

namespace {

// Names both the file written and the one skipped in the listing, so a second run over the same
// folder does not list the earlier manifest.
constexpr char kManifestName[] = "manifest.sig";

int fail(const std::string& text) {
  std::fprintf(stderr, "korvale-sign-manifest: %s\n", text.c_str());
  return 1;
}

}  // namespace

// The manifest is written last, once every digest and the signature are made, so a failure before
// that leaves an existing one as it was.
int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: korvale-sign-manifest <folder> <seed file> <kid> <version>");
  const std::filesystem::path folder = argv[1];

  std::ifstream seed_file(argv[2], std::ios::binary);
  const std::string seed_bytes((std::istreambuf_iterator<char>(seed_file)), std::istreambuf_iterator<char>());
  std::array<std::uint8_t, 32> seed{};
  // A file that did not open has its fail bit set without end of file. Tested before the size, or
  // a missing file would be reported as a key of the wrong length.
  if (!seed_file.good() && !seed_file.eof()) return fail(fmt::format("{}: cannot be read", argv[2]));
  // The seed is raw bytes: 32 of them followed by a newline make 33 and are refused.
  if (seed_bytes.size() != seed.size()) return fail(fmt::format("{}: not a 32-byte key", argv[2]));
  std::copy(seed_bytes.begin(), seed_bytes.end(), seed.begin());

  ServerManifest manifest{argv[3], argv[4], {}};
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields no entries instead of throwing, and the
  // loop is passed over.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == kManifestName || name.starts_with('.') || !entry.is_regular_file()) continue;
    auto digest = signing::file_sha256(entry.path());
    if (!digest) return fail(digest.error().text());
    manifest.files.push_back({name, *digest});
  }
  // Without this check, a folder that could not be opened would get a signed manifest with an
  // empty list.
  if (ec) return fail(fmt::format("{}: {}", folder.string(), ec.message()));
  // Directory order is unspecified; sorting by name gives the same payload for the same files.
  std::ranges::sort(manifest.files, {}, &ManifestFile::name);

  // The "server" tag goes into the signed bytes, so this signature does not hold for a document
  // opened under another tag.
  auto sealed = signing::seal(json::write(manifest), "server", seed);
  if (!sealed) return fail(sealed.error().text());
  if (auto written = sys::write_atomic(folder / kManifestName, *sealed + "\n"); !written) {
    return fail(fmt::format("{}: {}", (folder / kManifestName).string(), written.error().text()));
  }
  return 0;
}
