#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "entitlement/org_policy.h"

// The policies in force for the person at this computer, and the checks
// made on them just before an action. Every check asks the organisation's
// policy first, then the computer's managed one, and gives the first
// refusal: a limit set by either always holds.
//
//   const entitlement::Effective policy = policy_cache::effective();  // a fresh copy
//   if (auto refusal = policy.check_launch({.model = model, .preset = "codex"})) show(*refusal);
//
// The checks are pure functions of the value; any thread may run them. A
// refusal is a fixed sentence for the user, shown as it stands.
namespace entitlement {

// Nothing: allowed. Otherwise why not, for the user.
using Refusal = std::optional<std::string>;

struct LaunchRequest {
  std::optional<std::string> model;  // when one was chosen
  std::string preset;                // the agent program, e.g. "codex"; "shell" for a plain shell
  bool skip_permissions = false;
  bool sandboxed = false;  // runs inside the project's container sandbox
};

struct Effective {
  std::optional<OrgPolicy> org;      // the signed-in member's organisation
  std::optional<OrgPolicy> managed;  // this computer's managed policy (closed when its file is unusable)

  // "shell" always starts; otherwise the model first, then launch_allowed.
  Refusal check_launch(const LaunchRequest& request) const;
  // The preset lists and the sandbox rule, with no exception for "shell".
  Refusal launch_allowed(std::string_view preset, bool skip_permissions, bool sandboxed) const;
  // "shell" always; any other preset must be in every preset list in force.
  Refusal check_recruit(std::string_view preset) const;
  // Whether agents may be started with this model (letter case ignored).
  bool model_allowed(std::string_view model) const;
  // Whether the user may work on this host (without a port; a "wsl:" prefix
  // is part of the name).
  bool remote_host_allowed(std::string_view host) const;
  // remote_host_allowed, with the refusal naming the host as given.
  Refusal check_attach_host(std::string_view host) const;

  // Whether any policy in force forbids agents to type raw input into
  // each other's terminals.
  bool forbids_raw_input() const;

  // The highest telemetry level any policy in force allows (Usage when none
  // sets a cap).
  TelemetryCap telemetry_cap() const;

  Effective clone() const { return *this; }

  friend bool operator==(const Effective&, const Effective&) = default;
};

}  // namespace entitlement
