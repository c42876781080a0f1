#pragma once

// Two homes of one person at a stand-in of their own, sharing one sync
// key: "here" runs the desktop's settings-sync worker (the process's, so
// one such test per program), "there" runs the engine's rounds itself.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "secrets/testing/memory_store.h"
#include "sync_fixture.h"

namespace sync_test {

struct WorkerHomes : HereAndThere {
  sync::SyncKey key = test_key(7);
  std::uint64_t stamp = 0;  // the last round's, so that each round's is later
  // The worker over "here", the test's own.
  std::shared_ptr<korvale_desktop::cloud::sync::SyncWorker> worker =
      std::make_shared<korvale_desktop::cloud::sync::SyncWorker>();

  // The stand-in, both sign-ins, and the worker over "here" signed in with
  // the key in its keychain; false when the stand-in did not start.
  bool start_worker() {
    if (!start()) return false;
    auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
    EXPECT_TRUE(keychain->set("sync", "key", key.code()));
    worker->start(here.path(), service.url(),
                  std::make_shared<account::Account>(client, std::make_unique<MemorySession>(ann_here)),
                  {.keychain = keychain,
                   .start_thread = false,
                   .signed_in = [] { return korvale_desktop::cloud::sync::SignedIn::In; },
                   .reload_stores = {}});
    return true;
  }
  // One worker round here, stamped after every round before it.
  void here_round() {
    const std::uint64_t before = std::max(stamp, wall_ms());
    ASSERT_TRUE(test_support::wait_until([&] { return korvale_desktop::cloud::sync::now_ms() > before; }));
    worker->round();
    stamp = korvale_desktop::cloud::sync::now_ms();
    ASSERT_EQ(worker->status().problem, std::nullopt);
  }
  sync::Report there_round() {
    stamp = std::max(stamp + 1, wall_ms());
    auto report = sync::run_once(client, ann_there, there.path(), key, stamp);
    EXPECT_TRUE(report) << report.error().to_string();
    return report.value_or(sync::Report{});
  }
};

}  // namespace sync_test
