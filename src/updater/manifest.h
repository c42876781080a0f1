#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "signing/signing.h"

// The update manifest of one channel, a signed "update" document:
//
//   {"kid":"k1","serial":42,
//    "releases":[{"version":"2.0.0","rollout":50,"held_back":false,
//                 "artifacts":[{"os":"linux","arch":"x86_64","url":"https://…",
//                               "sha256":"<64 hex>","size":123}]}],
//    "withdrawn":["1.9.1"]}
//
// `serial` only grows from one published manifest to the next, so an older
// document served again is recognised and refused.
namespace updater {

struct Artifact {
  std::string os;
  std::string arch;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Release {
  std::string version;
  std::uint32_t rollout = 100;  // percent of computers that get it
  bool held_back = false;
  std::vector<Artifact> artifacts;
};

struct Manifest {
  std::string kid;
  std::uint64_t serial = 0;
  std::vector<Release> releases;
  std::vector<std::string> withdrawn;
};

inline constexpr std::string_view kTag = "update";

// Why a manifest was not taken: its signature, or a payload that does not
// read ("the update manifest is not valid: {reason}").
using ManifestError = signing::DocumentError;

// The payload of an opened document; Payload when it does not read.
std::expected<Manifest, ManifestError> read_manifest(std::string_view payload);

// Opens the signed document with `keyring` and reads it.
std::expected<Manifest, ManifestError> open_manifest(std::string_view text, const signing::Keyring& keyring);

// The artifact of `release` for `os` and `arch`, or null.
const Artifact* artifact_for(const Release& release, std::string_view os, std::string_view arch);

}  // namespace updater
