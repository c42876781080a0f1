// A key read for a launch through the system keychain: from the launch
// asking the accounts store (launch_key queues the read on the accounts'
// keychain worker) to the read being recorded in the store and the wake
// hook called. gnome-keyring-daemon on a private session bus, started here
// as the tests start it, holds a one-key pool. Median and 99th percentile
// of 500 reads, each after the last one's fetch was dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "secrets/keychain.h"
#include "secrets/testing/secret_service.h"
#include "test_support/test_support.h"

namespace {

namespace aa = korvale_desktop::crew::accounts;
using Clock = std::chrono::steady_clock;

void BM_KeyReadThroughTheSecretService(benchmark::State& state) {
  if (!secrets::testing::SecretService::available()) {
    state.SkipWithError("needs dbus-daemon, gnome-keyring-daemon and secret-tool");
    return;
  }
  secrets::testing::SecretService service;
  service.start_keychain();
  test_support::TempDir root;
  test_support::write_file(root / "agent-accounts.json",
                           R"({"accounts":[{"id":"claude-code-1","preset":"claude_code","label":"Pool",)"
                           R"("credential":{"type":"key_pool","keys":1}}]})");
  auto keychain = std::make_shared<secrets::Keychain>();
  if (!keychain->set("claude-code-1", "key0", "sk-bench-key")) {
    state.SkipWithError("the key could not be kept in the keychain");
    return;
  }

  std::mutex mutex;
  std::condition_variable woken;
  std::optional<Clock::time_point> recorded;
  korvale_desktop::desk::keychain_jobs::Worker worker("agent-accounts-keychain");
  auto store = aa::Accounts::load(root.path(), {.keychain = keychain, .worker = &worker, .wake = [&] {
                                                  std::lock_guard lock(mutex);
                                                  recorded = Clock::now();
                                                  woken.notify_all();
                                                }});
  const auto manifests = korvale_desktop::crew::manifests::built_in();
  const auto& manifest = *korvale_desktop::crew::manifests::find(manifests, "claude_code");

  for (auto _ : state) {
    std::vector<double> micros;
    micros.reserve(500);
    for (int i = 0; i < 500; ++i) {
      store->forget("c:1");
      {
        std::lock_guard lock(mutex);
        recorded.reset();
      }
      const auto start = Clock::now();
      auto part = store->for_launch(manifest, "claude-code-1", "c:1", false);
      if (!std::holds_alternative<aa::Waiting>(part)) {
        state.SkipWithError("the launch did not wait for its key");
        return;
      }
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return recorded.has_value(); });
      micros.push_back(std::chrono::duration<double, std::micro>(*recorded - start).count());
      lock.unlock();
      auto ready = store->for_launch(manifest, "claude-code-1", "c:1", false);
      if (!std::holds_alternative<agents::launch::Account>(ready)) {
        state.SkipWithError("the key was not read");
        return;
      }
    }
    std::ranges::sort(micros);
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}
BENCHMARK(BM_KeyReadThroughTheSecretService)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
