// Configuration the service sends every desktop: which agent kinds are
// paused, and adjustments of the built-in agent manifests. It arrives as a
// signed "cfg1" document and is trusted only when a key of the keyring
// signed it; a later document replaces an earlier one only with a higher
// serial.
//
//   auto config = remote_config::verify(text, signing::Keyring::built_in());
//   if (!config) log(config.error().text());   // "the signature does not match"
//   auto applied = remote_config::patched(&*config);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/manifest/manifest.h"
#include "signing/signing.h"

namespace remote_config {

// Top-level keys of one built-in manifest replaced by those of `toml`.
struct Patch {
  std::string adapter;
  std::string toml;
  friend bool operator==(const Patch&, const Patch&) = default;
};

struct RemoteConfig {
  std::string kid;
  std::uint64_t serial = 0;
  // Agent kind → why it is paused.
  std::map<std::string, std::string, std::less<>> paused;
  std::vector<Patch> patches;
  // The signed document as it came, for the cache.
  std::string document;
};

inline constexpr std::string_view kTag = "cfg1";

// Why a document was refused: its signature, or a payload of the wrong
// shape ("the remote config is not readable: …").
using Error = signing::DocumentError;

// The configuration of a signed "cfg1" document.
std::expected<RemoteConfig, Error> verify(std::string_view text, const signing::Keyring& keyring);

// The built-in manifests with the patches of `config` (none: as built).
// A patch naming no built-in manifest, or whose result does not read or
// validate, is left out and said in `skipped` as (adapter, why).
struct Applied {
  std::vector<agents::manifest::Manifest> manifests;
  std::vector<std::pair<std::string, std::string>> skipped;
  // Set when a built-in manifest itself failed: the list is empty.
  std::optional<std::string> built_in_error;
};
Applied patched(const RemoteConfig* config);

}  // namespace remote_config
