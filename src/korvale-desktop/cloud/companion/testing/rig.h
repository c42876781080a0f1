#pragma once

// The world the companion's tests run in: a data folder, the stand-in relay
// and push service on 127.0.0.1 under a certificate authority of the test's
// own, a keychain in memory, a keychain worker, and test devices that pair
// the way a phone does (the same sealing code, the companion role).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "companion_client/client.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "push_service.h"
#include "relay_service.h"
#include "secrets/testing/memory_store.h"
#include "test_ca.h"
#include "test_device.h"
#include "test_support/test_support.h"

namespace korvale_desktop::cloud::companion::testing {

using companion_standin::Device;

struct Rig {
  test_support::TempDir dir;
  std::filesystem::path data = dir / "data";
  companion_standin::TestCa ca = make_ca();
  companion_standin::RelayService relay{ca};
  std::shared_ptr<secrets::testing::MemorySecretStore> store = std::make_shared<secrets::testing::MemorySecretStore>();
  std::unique_ptr<desk::keychain_jobs::Worker> worker = std::make_unique<desk::keychain_jobs::Worker>("companion-test");
  // The companion's steady clock: the real one, unless a test pins it to
  // a moment of its own (and moves it) to see what a span allows.
  std::optional<std::chrono::steady_clock::time_point> pinned;

  std::string relay_base() const { return "https://127.0.0.1:" + std::to_string(relay.port()); }

  Options options() {
    return {.store = store,
            .worker = worker.get(),
            .relay = {.ca_file = ca.ca_file},
            .push = {.ca_file = ca.ca_file, .allow_local_addresses = true},
            .steady_now = [this] { return pinned.value_or(std::chrono::steady_clock::now()); }};
  }
  std::shared_ptr<Shared> make_companion(std::optional<std::string> relay_url = std::nullopt) {
    Environment env;
    env.relay_url = relay_url ? relay_url : std::optional(relay_base());
    env.host_name = "desk";
    return make(data, env, options());
  }
  std::unique_ptr<Device> device(const companion_client::seal::Pairing& pairing) {
    return std::make_unique<Device>(relay.url(), pairing, ca.ca_file);
  }

 private:
  companion_standin::TestCa make_ca() {
    std::filesystem::create_directories(dir / "ca");
    return companion_standin::make_test_ca((dir / "ca").string());
  }
};

// Connects a new pairing straight away, as a finished pair job leaves it.
inline companion_client::seal::Pairing add_live(Shared& shared, uint64_t created_ms = 1) {
  auto pairing = *companion_client::seal::Pairing::generate();
  std::lock_guard lock(shared.mutex);
  auto live = shared.value.connect(
      {.id = pairing.channel(), .devices = {}, .created_ms = created_ms, .allow_prompts = false, .push = std::nullopt},
      pairing);
  shared.value.lives.push_back(std::move(*live));
  return pairing;
}

// Reads the pending pairings' secrets and takes them in, as the tick's
// keychain fetch does, without its thread.
inline void fetch_pending(secrets::SecretStore& store, Shared& shared, bool vapid = false) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(shared.mutex);
    for (const auto& m : shared.value.pending) ids.push_back(m.id);
  }
  auto fetched = fetch_secrets(store, ids, vapid);
  std::lock_guard lock(shared.mutex);
  take_fetched(shared.value, std::move(fetched));
}

// Ticks (as heartbeats would) until `done` holds, collecting the commands.
inline bool tick_until(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot,
                       const std::function<bool()>& done, std::vector<Command>* commands = nullptr) {
  return test_support::wait_until(
      [&] {
        auto got = tick(shared, snapshot);
        if (commands) commands->insert(commands->end(), got.begin(), got.end());
        return done();
      },
      std::chrono::seconds(60), std::chrono::milliseconds(10));
}

inline uint32_t peers_of(Shared& shared, const std::string& id) {
  std::lock_guard lock(shared.mutex);
  const Live* live = shared.value.live(id);
  return live ? live->peers : 0;
}

}  // namespace korvale_desktop::cloud::companion::testing
