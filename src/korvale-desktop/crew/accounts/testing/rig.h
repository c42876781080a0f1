#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/agent.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"

// A state folder, a keychain in memory and a keychain worker of the test's
// own, for stores the tests open on them.
namespace korvale_desktop::crew::accounts::testing {

namespace preset = model::node::preset;

inline const model::node::AgentPreset kClaude{preset::ClaudeCode{}};

struct Rig {
  test_support::TempDir root;
  std::shared_ptr<secrets::testing::MemorySecretStore> keychain =
      std::make_shared<secrets::testing::MemorySecretStore>();
  std::atomic<int> woken{0};
  // Last, so that it goes first: its thread ends before what its jobs use.
  std::unique_ptr<desk::keychain_jobs::Worker> worker = std::make_unique<desk::keychain_jobs::Worker>("accounts-test");

  ~Rig() { keychain->release(); }

  std::shared_ptr<Accounts> open(statistics::worker::AccountRoots* usage_roots = nullptr) {
    return Accounts::load(root.path(), {.keychain = keychain,
                                        .worker = worker.get(),
                                        .wake = [this] { ++woken; },
                                        .usage_roots = usage_roots});
  }

  // Every job queued before has run: the worker runs its jobs in order.
  void drain() { (void)worker->run<int>([] { return 0; }).wait(); }

  // Adds and waits for the job's reply: the store's refusal, at once or
  // from the job, as it is.
  AddResult add(Accounts& store, const std::string& label, const Credential& credential,
                std::vector<std::string> secrets = {}) {
    auto reply = store.add(kClaude, label, credential, std::move(secrets));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto value = reply->wait();
    if (!value) {
      ADD_FAILURE() << "the add job never answered";
      return std::unexpected(ChangeError(ChangeError::Kind::NotSaved, "the add job never answered"));
    }
    return std::move(*value);
  }

  std::string file(std::string_view name) const { return test_support::read_text(root / name); }
};

inline const agents::manifest::Manifest& claude_manifest() {
  static const auto manifests = manifests::built_in();
  return *manifests::find(manifests, "claude_code");
}

// The value the launch part sets for `name`.
inline std::optional<std::string> set_value(const ForLaunch& part, std::string_view name) {
  const auto* account = std::get_if<agents::launch::Account>(&part);
  if (!account) return std::nullopt;
  for (const auto& [key, value] : account->set) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::crew::accounts::testing
