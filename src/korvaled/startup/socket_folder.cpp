/*
 * Chooses and creates the folder for the service's sockets. socket_folder derives a key from the
 * data folder's path, then tests the runtime folder and the length of the path it would lead to.
 * If either is unfit it logs why and turns to a per-user folder under the temporary one. Once a
 * place is chosen there is no second fallback: a folder that make_in cannot accept there ends in
 * an error.
 */
#include "korvaled/startup/socket_folder.h"

#include <sys/stat.h>

#include <span>

#include <fmt/format.h>

#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "platform/hash/sha256.h"
#include "platform/sys/private_folder.h"
#include "platform/sys/unix_socket.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace korvaled::startup {

namespace {

constexpr std::string_view kTarget = "korvaled";

// The longest name a socket of the service has: a bridge's.
const std::size_t kLongestName = bridge_net::endpoint_name("", "", "").size();

// The 1 is the slash before the socket's name. With a bridge name of 39 bytes ("w-", 32 hex
// digits, ".sock") and a limit of 107, the folder's path may take 67 bytes.
bool fits(const std::filesystem::path& folder) { return folder.native().size() + 1 + kLongestName <= sys::kMaxUnixPathLength; }

// Why the runtime folder is no place for the sockets; nothing when it is one.
std::optional<std::string> unfit_runtime_dir(const std::filesystem::path& dir, uid_t uid) {
  if (!dir.is_absolute()) return "it is not an absolute path";
  // The endpoint file names the socket as text.
  if (!text::is_valid_utf8(dir.native())) return "its path is not UTF-8";
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return "it does not exist";
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != uid) return "it belongs to another user";
  // 077 covers the group's and others' bits, so even a search-only 0711 folder is turned down.
  if ((info.st_mode & 077) != 0) return "it is open to other users";
  return std::nullopt;
}

// `parent`/`name`, then the data folder's own folder in it, each checked.
std::expected<std::filesystem::path, Failure> make_in(const std::filesystem::path& parent, const std::string& name,
                                                      const std::string& key, uid_t uid) {
  const std::filesystem::path shared = parent / name;
  // The outer folder comes first: the keyed one lies in it, and nothing is made inside a refused
  // folder.
  for (const auto& folder : {shared, shared / key}) {
    if (auto made = sys::private_folder(folder, uid); !made) {
      return std::unexpected(Failure(fmt::format(
          "no safe folder for korvaled's sockets: {}; remove it and korvaled makes it anew", made.error().text())));
    }
  }
  return shared / key;
}

}  // namespace

std::string socket_key(const std::filesystem::path& state_dir) {
  std::error_code ec;
  // Links and ".." are resolved so that different spellings of one folder give one key. The weak
  // form also accepts a path whose last parts do not exist yet.
  std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(state_dir, ec), ec);
  if (ec) real = state_dir;
  const std::string& bytes = real.native();
  const hash::Sha256Digest digest = hash::sha256(bytes);
  // Eight bytes of the digest, two digits each, give the 16 characters.
  return text::to_hex(std::span(digest).first<8>());
}

std::expected<std::filesystem::path, Failure> socket_folder(const std::filesystem::path& state_dir,
                                                            const SocketPlaces& places) {
  const std::string key = socket_key(state_dir);
  if (places.runtime_dir) {
    const std::filesystem::path& runtime = *places.runtime_dir;
    std::optional<std::string> unfit = unfit_runtime_dir(runtime, places.uid);
    if (!unfit && !fits(runtime / "korvale" / key)) unfit = "its path is too long for a socket's";
    if (!unfit) return make_in(runtime, "korvale", key, places.uid);
    diag::info(kTarget, "sockets not in the runtime folder", {{"folder", runtime}, {"why", *unfit}});
  }
  return make_in(places.temp_dir, fmt::format("korvale-{}", places.uid), key, places.uid);
}

}  // namespace korvaled::startup
