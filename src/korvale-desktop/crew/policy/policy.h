#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "entitlement/effective.h"
#include "entitlement/managed/loaded.h"
#include "korvale-desktop/crew/policy/effective_cache.h"
#include "korvale-desktop/crew/policy/managed_policy.h"

// The policy of a run: this computer's managed policy, read once by the
// first question, and the effective policy the account side publishes,
// completed from it. Start-up makes the one of the run over the machine's
// file and hands it to the window, the launches, telemetry and self-update;
// a test makes its own (by default with no managed policy).
//
//   auto policy = std::make_shared<policy::Policy>(policy::machine_file());
//   if (const auto& problem = policy->problem()) refuse(*problem);   // the closed policy is in force
//   policy->publish(published);                                       // the account panel
//   if (auto refusal = policy->effective().check_recruit(preset)) answer(*refusal);
//
// Any thread.
namespace korvale_desktop::crew::policy {

class Policy {
 public:
  // `managed` reads this computer's managed policy; none: there is none.
  explicit Policy(OnceLoaded::Loader managed = [] { return entitlement::managed::Loaded{}; })
      : managed_(std::move(managed)), cache_([this]() -> const entitlement::managed::Loaded& { return managed_.get(); }) {}
  Policy(const Policy&) = delete;
  Policy& operator=(const Policy&) = delete;

  // The managed policy's outcome, read on the first call only.
  const entitlement::managed::Loaded& managed() { return managed_.get(); }
  // Why the managed policy file could not be used; while set, the closed
  // policy is in force and agent launches and remote hosts are refused with
  // this text.
  const std::optional<std::string>& problem() { return managed().problem; }

  void publish(const entitlement::Effective& value) { cache_.publish(value); }
  entitlement::Effective effective() { return cache_.effective(); }
  // Publishes since the policy was made.
  std::uint64_t generation() const { return cache_.generation(); }

 private:
  OnceLoaded managed_;
  EffectiveCache cache_;
};

}  // namespace korvale_desktop::crew::policy
