#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/codex_config/requirements.h"
#include "agents/manifest/manifest.h"
#include "agents/outside_files/read_text.h"

// Letting an agent's own sandbox reach Korvale's bridge and nothing else: the
// manifest's bridge-sandbox arguments, whether they may be used here, and
// the values put into them.
namespace agents::launch {

// One terminal's bridge values, as the launch hands them on.
struct BridgeSandbox {
  std::string socket;             // this terminal's bridge socket, "…/w-<hex>.sock"
  std::string token;              // the host service's "…/korvaled.token", denied to the agent
  std::optional<std::string> ip;  // the bridge's own loopback address, on Linux

  // Only values shaped like Korvale's own bridge and token reach a profile.
  bool is_well_formed() const;
  friend bool operator==(const BridgeSandbox&, const BridgeSandbox&) = default;
};

struct BridgeSandboxFacts {
  CodexManaged managed;
  std::string os;  // "linux" or "macos"
  std::string user_config;
  std::optional<std::string> version;
  bool remote = false;
  bool in_container = false;
  bool bwrap_found = false;
  bool userns_usable = false;
};

// One kernel setting as read from its /proc file: missing, unreadable or its text.
using ProcValue = outside_files::FileText;

bool bridge_sandbox_applies(const manifest::Manifest& manifest, const BridgeSandboxFacts& facts);

// From max_user_namespaces, unprivileged_userns_clone and
// apparmor_restrict_unprivileged_userns, in that order.
bool user_namespaces_usable(const ProcValue& max, const ProcValue& clone, const ProcValue& restrict);

// Where a Codex install keeps its own bwrap, in the order to try.
std::vector<std::filesystem::path> codex_bundled_bwrap_paths(const std::filesystem::path& program);

std::vector<std::string> bridge_sandbox_args_for(const manifest::Manifest& manifest, const BridgeSandbox& bridge,
                                                 bool read_only);

}  // namespace agents::launch
