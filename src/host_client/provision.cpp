/*
 * Puts a build's server and command-line tool on a Linux host and returns the path of the server
 * there. One probe script reports the host's system and the digests of the files it already has; a
 * file is uploaded only if it is absent or differs from the local one, and the host checks the
 * upload's digest before it takes its final name. Before any of that, provision_verified holds the
 * local files against a manifest opened with a keyring. The scripts answer in plain lines that the
 * C++ side reads by position and first word, so the two must change together.
 */
#include "host_client/provision.h"


#include <memory>

#include <fmt/format.h>

#include "host_client/remote_script.h"
#include "platform/json/json.h"
#include "signing/file_digest.h"
#include "platform/text/utf8.h"

template <>
struct json::Describe<host_client::remote::ManifestFile> {
  using T = host_client::remote::ManifestFile;
  static constexpr auto record =
      json::record<T>("ManifestFile", json::field("name", &T::name), json::field("sha256", &T::sha256))
          .with_exact_array_form();
};

template <>
struct json::Describe<host_client::remote::ServerManifest> {
  using T = host_client::remote::ServerManifest;
  static constexpr auto record = json::record<T>("ServerManifest", json::field("kid", &T::kid),
                                                 json::field("version", &T::version), json::field("files", &T::files));
};

namespace host_client::remote {

namespace {

// Only the last part of the path, since the manifest lists files by name without a folder.
std::string name_of(const std::filesystem::path& path) { return ::text::lossy_utf8(path.filename().string()); }

// Hex digits may come in either case, so "AB" equals "ab". Two empty strings are equal too, which
// is why usable also asks for a well-formed digest.
bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Gives fewer than `count` lines when the text runs out, which provision uses to spot a short
// answer. Blank lines are kept as empty strings so that later lines keep their positions; a final
// newline adds none: "a\nb\n" gives "a" and "b".
std::vector<std::string> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < count && at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
    lines.emplace_back(::text::trim(text.substr(at, stop - at)));
    // npos + 1 wraps to 0, so without this the loop would start over from the top of the text.
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  return lines;
}

// "missing" | "present" | "present <digest>" from the probe.
struct FarFile {
  bool present = false;
  // Empty for a missing file and after a bare "present".
  std::string digest;
};

// Seven is the length of "present": "present ab12" leaves " ab12", trimmed to "ab12". Any state
// that does not start with that word counts as missing, which leads to an upload.
FarFile far_file(std::string_view state) {
  FarFile file;
  if (!state.starts_with("present")) return file;
  file.present = true;
  file.digest = std::string(::text::trim(state.substr(7)));
  return file;
}

// Whether the far file can be used as it is: it is there and is, byte for
// byte, the file this build ships.
std::expected<bool, ClientError> usable(const FarFile& far, const std::optional<std::filesystem::path>& shipped) {
  if (!far.present || !shipped) return false;
  auto digest = sha256_file(*shipped);
  if (!digest) return std::unexpected(digest.error());
  // A far digest that is empty or cut short gives false, not an error, so the file is simply
  // uploaded again. Only a local file that can't be read is an error.
  return is_sha256(far.digest) && same_digest(far.digest, *digest);
}

}  // namespace

ServerBinaries server_binaries_in(const std::filesystem::path& folder) {
  auto present = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    std::error_code ec;
    const auto path = folder / name;
    // The overload with an error code does not throw on a file system error; such a path counts as
    // absent.
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return std::nullopt;
  };
  // Filled by position, so this order must match the order of the fields in ServerBinaries.
  return {present(kServerX86), present(kServerArm), present(kCliX86), present(kCliArm)};
}

std::expected<std::vector<ManifestFile>, json::Error> read_manifest_files(std::string_view json_array) {
  return json::read<std::vector<ManifestFile>>(json_array);
}

// Only parses: verify_binaries passes it what signing::open returned, not the raw manifest text.
std::expected<ServerManifest, json::Error> read_manifest(std::string_view text) {
  return json::read<ServerManifest>(text);
}

// 32 bytes as 64 hex digits, in either case.
bool is_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The version becomes part of file names and of shell text inside double quotes. Blanks, quotes,
// "$" and "/" are refused, so it can neither end the quoted string nor name another folder:
// "1.4.0-rc+2" passes, "1.4 beta" does not.
bool version_ok(std::string_view version) {
  if (version.empty()) return false;
  for (char c : version) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::string, ClientError> sha256_file(const std::filesystem::path& path) {
  auto digest = signing::file_sha256(path);
  if (!digest) return std::unexpected(ClientError::protocol(digest.error().text()));
  return std::move(*digest);
}

// The manifest is opened with the keyring before it is parsed, and its version is compared before
// any file is hashed. The first failure ends the check.
std::expected<void, ClientError> verify_binaries(const ServerBinaries& binaries, std::string_view manifest_text,
                                                 const signing::Keyring& keyring, std::string_view version) {
  auto payload = signing::open(manifest_text, keyring, kManifestTag);
  if (!payload) return std::unexpected(ClientError::protocol("server manifest: " + payload.error().text()));
  auto manifest = read_manifest(*payload);
  if (!manifest) return std::unexpected(ClientError::protocol("server manifest: " + manifest.error().text()));
  // Exact text, so "1.4" does not match "1.4.0". A manifest that opens well but belongs to another
  // version is refused here, even if its files match it.
  if (manifest->version != version) {
    return std::unexpected(
        ClientError::protocol(fmt::format("the server manifest is for {}, not {}", manifest->version, version)));
  }
  for (const auto* field : {&binaries.server_x86_64, &binaries.server_aarch64, &binaries.cli_x86_64,
                            &binaries.cli_aarch64}) {
    // A binary the build does not have is no failure here; provision decides whether it can do
    // without it.
    if (!*field) continue;
    const std::string name = name_of(**field);
    const ManifestFile* entry = nullptr;
    for (const auto& file : manifest->files) {
      if (file.name == name) {
        entry = &file;
        break;
      }
    }
    if (entry == nullptr) return std::unexpected(ClientError::protocol(name + " is not in the server manifest"));
    auto digest = sha256_file(**field);
    if (!digest) return std::unexpected(digest.error());
    if (!same_digest(*digest, entry->sha256)) {
      return std::unexpected(ClientError::protocol(name + " does not match the server manifest"));
    }
  }
  return {};
}

// The answer must stay at five lines, which provision reads by index: 0 the server's path, 1 the
// system, 2 the server's state, 3 the tool's, 4 the digest tool. The host's shell expands $HOME,
// so the path comes back in full. A file without the execute permission is reported as missing.
// The version goes in unquoted by this function, so callers check it with version_ok first.
std::string probe_script(std::string_view version) {
  // Prints: server path, system, then for the server and the tool
  // "missing" or "present <sha256>", then which digest tool there is.
  return fmt::format(
      "d=\"$HOME/.korvale/bin\"; p=\"$d/korvale-server-{0}\"; c=\"$d/korvale-{0}\"; echo \"$p\"; uname -sm; "
      "if command -v sha256sum >/dev/null 2>&1; then s=\"sha256sum\"; "
      "elif command -v shasum >/dev/null 2>&1; then s=\"shasum -a 256\"; else s=\"\"; fi; "
      "for f in \"$p\" \"$c\"; do if [ -x \"$f\" ] && [ -f \"$f\" ]; then "
      "if [ -n \"$s\" ]; then echo \"present $($s \"$f\" 2>/dev/null | cut -d \" \" -f 1)\"; else echo present; fi; "
      "else echo missing; fi; done; if [ -n \"$s\" ]; then echo \"digest $s\"; else echo \"digest none\"; fi",
      version);
}

// The file arrives on standard input and is written under a hidden name that ends in the shell's
// process id. It gets its final name by a move within the same folder, after the digest matched,
// so that name does not stand for a half-written upload. A mismatch exits with 0 because the
// printed word carries the result. The shell compares the digests as exact text, so `sha256` must
// be in lower case, as sha256sum prints it.
std::string upload_script(std::string_view name, std::string_view sha256) {
  return fmt::format(
      "set -e; d=\"$HOME/.korvale/bin\"; mkdir -p \"$d\"; t=\"$d/.{0}.$$\"; cat > \"$t\"; "
      "h=$( (sha256sum \"$t\" 2>/dev/null || shasum -a 256 \"$t\" 2>/dev/null) | cut -d \" \" -f 1 ); "
      "if [ \"$h\" != \"{1}\" ]; then rm -f \"$t\"; echo \"mismatch $h\"; exit 0; fi; "
      "chmod 700 \"$t\"; mv -f \"$t\" \"$d/{0}\"; echo installed",
      name, sha256);
}

// `name` goes into the script as it is: the callers here build it from a version that passed
// version_ok.
std::expected<void, ClientError> install_file(const HostShell& shell, std::string_view name,
                                              const std::filesystem::path& local) {
  auto digest = sha256_file(local);
  if (!digest) return std::unexpected(digest.error());
  if (!is_sha256(*digest)) return std::unexpected(ClientError::protocol("not a sha256"));
  // `local` is the script's input, which its "cat" writes to the host.
  auto out = run_script(shell, upload_script(name, *digest), local, kUploadTimeLimit);
  if (!out) return std::unexpected(out.error());
  std::string_view said = ::text::trim(*out);
  if (said == "installed") return {};
  // What is left after the word is the digest the host computed: "mismatch ab12" becomes "ab12".
  if (said.starts_with("mismatch")) {
    while (said.starts_with("mismatch")) said = ::text::trim(said.substr(8));
    return std::unexpected(
        ClientError::protocol(fmt::format("{} arrived altered on the host (sha256 {}); it was deleted", name, said)));
  }
  return std::unexpected(ClientError::protocol(fmt::format("{} did not install: {}", name, said)));
}

// The "~" is expanded only where a shell sees it unquoted, unlike the full path that provision
// returns.
std::string installed_server(std::string_view version) {
  return fmt::format("~/.korvale/bin/korvale-server-{}", version);
}

std::expected<std::string, ClientError> provision(const HostShell& shell, const ServerBinaries& binaries,
                                                  std::string_view version) {
  // Must come before the probe, which puts the version into a script.
  if (!version_ok(version)) return std::unexpected(ClientError::protocol(fmt::format("not a version: {}", version)));
  auto out = run_script(shell, probe_script(version), std::nullopt);
  if (!out) return std::unexpected(out.error());
  // Lines after the fifth are ignored. An extra line ahead of them would move the path to where
  // the system is expected, and the check of the system below then refuses the answer.
  const auto lines = first_lines(*out, 5);
  if (lines.size() < 5) {
    return std::unexpected(
        ClientError::protocol(fmt::format("unexpected answer from the host: {}", ::text::trim(*out))));
  }
  const std::string& server_path = lines[0];
  const std::string& system = lines[1];
  // The exact output of "uname -sm"; "Darwin arm64", for one, ends in the error below.
  const bool x86 = system == "Linux x86_64";
  if (!x86 && system != "Linux aarch64") {
    return std::unexpected(ClientError::protocol(
        fmt::format("Korvale servers run on Linux x86_64 and aarch64; this host is {}", system)));
  }
  // Without a digest tool neither a file already there nor an upload can be
  // checked, so nothing there is trusted.
  if (lines[4] == "digest none" || !lines[4].starts_with("digest ")) {
    return std::unexpected(ClientError::protocol("no digest tool on the remote machine"));
  }
  const auto& server = x86 ? binaries.server_x86_64 : binaries.server_aarch64;
  const auto& cli = x86 ? binaries.cli_x86_64 : binaries.cli_aarch64;

  // The tool is optional: a build without one goes on to the server. It comes first, so a failed
  // upload of the tool ends the call before the server is touched.
  if (cli) {
    auto keep = usable(far_file(lines[3]), cli);
    if (!keep) return std::unexpected(keep.error());
    if (!*keep) {
      if (auto put = install_file(shell, fmt::format("korvale-{}", version), *cli); !put) {
        return std::unexpected(put.error());
      }
    }
  }
  // A server there that this build does not ship cannot be checked: it is
  // never run.
  if (!server) {
    // Returned even if the probe found a server there. The tool may already have been installed by
    // now.
    return std::unexpected(
        ClientError::protocol(fmt::format("this build has no server for {}; install korvale-server there", system)));
  }
  auto keep = usable(far_file(lines[2]), server);
  if (!keep) return std::unexpected(keep.error());
  if (!*keep) {
    if (auto put = install_file(shell, fmt::format("korvale-server-{}", version), *server); !put) {
      return std::unexpected(put.error());
    }
  }
  // The path as the host printed it, reached only when the server there matched or was just
  // installed.
  return server_path;
}

// The local files are checked before anything runs on the host, so a bad manifest leaves the host
// as it was.
std::expected<std::string, ClientError> provision_verified(const HostShell& shell, const ServerBinaries& binaries,
                                                           std::string_view manifest_text,
                                                           const signing::Keyring& keyring, std::string_view version) {
  if (auto checked = verify_binaries(binaries, manifest_text, keyring, version); !checked) {
    return std::unexpected(checked.error());
  }
  return provision(shell, binaries, version);
}

}  // namespace host_client::remote
