#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "entitlement/managed/audit_export.h"
#include "entitlement/org_policy.h"

// This computer's managed policy: the file an administrator places at
// "/etc/korvale/managed-policy.json" to restrict every user, signed in or
// not. It holds the keys of an OrgPolicy and, for this computer only, the
// audit export target.
//
//   const entitlement::managed::Loaded loaded = entitlement::managed::load();
//   if (loaded.problem) show(*loaded.problem);   // the closed policy is in force
//
// A file that is absent means no managed policy. One that exists but can't
// be used never weakens anything: the closed policy replaces it, with a
// problem text naming the file. Nothing here logs; the file's contents
// (its header values may be credentials) never go to a log.
namespace entitlement::managed {

inline constexpr std::string_view kFolder = "/etc/korvale";
inline constexpr std::string_view kFileName = "managed-policy.json";

// What the file says about this computer only.
struct DeviceOnly {
  std::optional<AuditExport> audit_export;
  friend bool operator==(const DeviceOnly&, const DeviceOnly&) = default;
};

struct Loaded {
  std::optional<OrgPolicy> policy;            // none: no file
  std::optional<std::string> problem;         // set only with the closed policy
  std::optional<AuditExport> audit_export;    // given and usable
  std::optional<std::filesystem::path> path;  // whenever the file existed
  bool audit_export_ignored = false;          // given, and refused by AuditExport::usable
  friend bool operator==(const Loaded&, const Loaded&) = default;
};

// Allows the preset "shell" only, no remote host, telemetry off.
OrgPolicy closed_policy();

// The outcome for a file whose contents could not be used: the closed
// policy, and the problem text naming the file and why.
Loaded unreadable(const std::filesystem::path& path, std::string_view reason);
Loaded not_valid(const std::filesystem::path& path, std::string_view reason);

// Reads the file's text twice, as an OrgPolicy and as a DeviceOnly; either
// failing gives the closed policy. A refused audit export target is dropped
// alone.
Loaded parse(std::string_view bytes, const std::filesystem::path& path);

// The file at the fixed path, which must belong to root like its folder.
Loaded load();

// The same steps for "managed-policy.json" in `folder`, whose owner and the
// file's must be `owner`: load() is load_at("/etc/korvale", 0).
Loaded load_at(const std::filesystem::path& folder, uid_t owner);

}  // namespace entitlement::managed

template <>
struct json::Describe<entitlement::managed::DeviceOnly> {
  using T = entitlement::managed::DeviceOnly;
  static constexpr auto record =
      json::record<T>("DeviceOnly", json::field("audit_export", &T::audit_export, json::Default)).with_array_form();
};
