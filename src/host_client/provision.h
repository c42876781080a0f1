#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_client/remote.h"
#include "platform/json/error.h"
#include "signing/signing.h"

// The shipped server executables, the signed manifest that vouches for
// their digests, and their installation into ~/.korvale/bin on another
// machine.
//
//   remote::ServerBinaries shipped{.server_x86_64 = dir / "korvale-server-x86_64-unknown-linux-musl", ...};
//   if (auto bad = remote::verify_binaries(shipped, manifest_text, signing::Keyring::built_in(), version); !bad)
//     return show(bad.error().text());                 // nothing is copied
//   auto server = remote::provision(shell, shipped, version);   // "/home/me/.korvale/bin/korvale-server-0.1.30"
//   auto proxy = remote::ssh_command(host, port, *server, askpass);
//
// On the far side each file is written to ".{name}.{shell pid}" beside its
// target, its digest is checked there, and only then is it moved into place
// (mode 700). A file already there is used only when the digest the probe
// prints equals the shipped file's digest (which verify_binaries matched to
// the manifest); a machine without sha256sum or shasum is refused. All calls
// block the caller (the per-machine worker thread).
namespace host_client::remote {

struct ServerBinaries {
  std::optional<std::filesystem::path> server_x86_64;
  std::optional<std::filesystem::path> server_aarch64;
  std::optional<std::filesystem::path> cli_x86_64;
  std::optional<std::filesystem::path> cli_aarch64;
};

// The shipped names in a servers folder.
inline constexpr std::string_view kServerX86 = "korvale-server-x86_64-unknown-linux-musl";
inline constexpr std::string_view kServerArm = "korvale-server-aarch64-unknown-linux-musl";
inline constexpr std::string_view kCliX86 = "korvale-x86_64-unknown-linux-musl";
inline constexpr std::string_view kCliArm = "korvale-aarch64-unknown-linux-musl";
inline constexpr std::string_view kManifestFile = "manifest.sig";
inline constexpr std::string_view kManifestTag = "server";

struct ManifestFile {
  std::string name;
  std::string sha256;
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

struct ServerManifest {
  std::string kid;
  std::string version;
  std::vector<ManifestFile> files;
};

// The files of a folder laid out as above that exist as regular files.
ServerBinaries server_binaries_in(const std::filesystem::path& folder);

// The manifest's "files" member: objects {"name","sha256"} (other members
// skipped) or two-text arrays. The reader's error on any other shape
// ("missing field `sha256`", "duplicate field `name`").
std::expected<std::vector<ManifestFile>, json::Error> read_manifest_files(std::string_view json_array);
// The whole manifest object; the reader's error on a bad one.
std::expected<ServerManifest, json::Error> read_manifest(std::string_view json);

// 64 lowercase hex digits, or Protocol "{path}: {error}".
std::expected<std::string, ClientError> sha256_file(const std::filesystem::path& path);

// Nothing, or Protocol: "server manifest: {}" (signature or shape), "the
// server manifest is for {}, not {}", "{} is not in the server manifest",
// "{} does not match the server manifest".
std::expected<void, ClientError> verify_binaries(const ServerBinaries& binaries, std::string_view manifest_text,
                                                 const signing::Keyring& keyring, std::string_view version);

// Probes the machine, uploads what is missing or differs, and returns the
// absolute path of the installed server there. Refusals (Protocol): "not a
// version: {}", "unexpected answer from the host: {}", "Korvale servers run
// on Linux x86_64 and aarch64; this host is {}", "no digest tool on the
// remote machine", "this build has no server for {}; install korvale-server
// there", and the upload's own (install_file).
std::expected<std::string, ClientError> provision(const HostShell& shell, const ServerBinaries& binaries,
                                                  std::string_view version);

// Where provision puts the server of `version` there, for a command line
// the far shell reads: "~/.korvale/bin/korvale-server-{version}".
std::string installed_server(std::string_view version);

// verify_binaries, then provision: nothing reaches the machine unless the
// shipped files match the signed manifest.
std::expected<std::string, ClientError> provision_verified(const HostShell& shell, const ServerBinaries& binaries,
                                                           std::string_view manifest_text,
                                                           const signing::Keyring& keyring, std::string_view version);

// Uploads one local file as ~/.korvale/bin/`name`, checked on the far side.
// "not a sha256", "{} arrived altered on the host (sha256 {}); it was
// deleted", "{} did not install: {}", or what run_script reports.
std::expected<void, ClientError> install_file(const HostShell& shell, std::string_view name,
                                              const std::filesystem::path& local);

// The scripts, for tests and for reading: no single quote in either.
std::string probe_script(std::string_view version);
std::string upload_script(std::string_view name, std::string_view sha256);

// Whether `text` is exactly 64 hexadecimal digits (either case).
bool is_sha256(std::string_view text);
// Letters, digits, "+-._", not empty: safe to put into a script as it is.
bool version_ok(std::string_view version);

}  // namespace host_client::remote
