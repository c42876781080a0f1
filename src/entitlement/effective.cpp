/*
 * Combines up to two optional policies into one answer per question. A missing policy, or a list
 * it does not set, puts no limit on anything, so each check skips it. Refusals come from the first
 * policy that objects, the yes-or-no checks need every policy to agree or look for one that
 * forbids, and the telemetry level is the lowest cap.
 */
#include "entitlement/effective.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "entitlement/matching.h"

namespace entitlement {
namespace {

constexpr std::string_view kShell = "shell";

// The policies in force, the organisation's first.
std::array<const OrgPolicy*, 2> in_force(const Effective& e) {
  // The pointers lead into `e`, which has to outlive the array. A missing policy is null, so
  // callers test each pointer before using it.
  return {e.org ? &*e.org : nullptr, e.managed ? &*e.managed : nullptr};
}

std::string preset_refusal(std::string_view preset) {
  return fmt::format("your organisation does not allow {} agents", preset);
}

Refusal presets_refusal(const Effective& e, std::string_view preset) {
  for (const OrgPolicy* policy : in_force(e)) {
    // An unset list allows every preset, while a list that is set but empty refuses them all.
    if (policy && policy->allowed_presets && !preset_listed(*policy->allowed_presets, preset)) {
      return preset_refusal(preset);
    }
  }
  return std::nullopt;
}

}  // namespace

Refusal Effective::check_launch(const LaunchRequest& request) const {
  // This comes before the model check, so a shell starts even with a refused model. The comparison
  // is exact: "Shell" is treated like any other preset.
  if (request.preset == kShell) return std::nullopt;
  if (request.model && !model_allowed(*request.model)) {
    return fmt::format("your organisation does not allow the {} model", *request.model);
  }
  return launch_allowed(request.preset, request.skip_permissions, request.sandboxed);
}

Refusal Effective::launch_allowed(std::string_view preset, bool skip_permissions, bool sandboxed) const {
  // The preset is checked against both policies before the sandbox rule is looked at, so a launch
  // that breaks both gets the preset's refusal.
  if (auto refusal = presets_refusal(*this, preset)) return refusal;
  if (skip_permissions && !sandboxed) {
    for (const OrgPolicy* policy : in_force(*this)) {
      if (policy && policy->sandbox_required_for_skip) {
        return "your organisation allows skipping permissions only inside a sandbox; add a [sandbox] to "
               ".korvale/layers.toml or turn skipping off";
      }
    }
  }
  return std::nullopt;
}

Refusal Effective::check_recruit(std::string_view preset) const {
  if (preset == kShell) return std::nullopt;
  return presets_refusal(*this, preset);
}

bool Effective::model_allowed(std::string_view model) const {
  const auto policies = in_force(*this);
  // Being listed by one policy is not enough: a model in the organisation's list but missing from
  // the managed one is refused.
  return std::all_of(policies.begin(), policies.end(), [&](const OrgPolicy* policy) {
    return !policy || !policy->allowed_models || model_listed(*policy->allowed_models, model);
  });
}

bool Effective::remote_host_allowed(std::string_view host) const {
  const auto policies = in_force(*this);
  return std::all_of(policies.begin(), policies.end(), [&](const OrgPolicy* policy) {
    return !policy || !policy->remote_hosts || host_listed(*policy->remote_hosts, host);
  });
}

Refusal Effective::check_attach_host(std::string_view host) const {
  if (remote_host_allowed(host)) return std::nullopt;
  return fmt::format("Your organisation does not allow working on {}", host);
}

bool Effective::forbids_raw_input() const {
  return std::ranges::any_of(in_force(*this),
                             [](const OrgPolicy* policy) { return policy && policy->forbid_raw_input; });
}

TelemetryCap Effective::telemetry_cap() const {
  // Starting from Usage, a cap can only lower the result. std::min relies on the enum's order, in
  // which Off is below Heartbeat: those two caps together give Off.
  TelemetryCap cap = TelemetryCap::Usage;
  for (const OrgPolicy* policy : in_force(*this)) {
    if (policy && policy->max_telemetry) cap = std::min(cap, *policy->max_telemetry);
  }
  return cap;
}

}  // namespace entitlement
