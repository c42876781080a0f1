#pragma once

// Two homes of one person at a stand-in of their own, sharing one sync
// key: "here" runs the desktop's settings-sync worker, "there" runs the
// engine's rounds itself or, started, a worker of its own.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "secrets/testing/memory_store.h"
#include "sync_fixture.h"

namespace sync_test {

struct WorkerHomes : HereAndThere {
  using SyncWorker = korvale_desktop::cloud::sync::SyncWorker;

  sync::SyncKey key = test_key(7);
  std::uint64_t stamp = 0;  // the last round's, so that each round's is later
  // The workers over "here" and "there", the test's own.
  std::shared_ptr<SyncWorker> worker = std::make_shared<SyncWorker>();
  std::shared_ptr<SyncWorker> worker_there = std::make_shared<SyncWorker>();

  // The stand-in, both sign-ins, and the worker over "here" signed in with
  // the key in its keychain; false when the stand-in did not start.
  bool start_worker() {
    if (!start()) return false;
    start_over(*worker, here.path(), ann_here);
    return true;
  }
  // The desktop over "here" started again: its worker gone, a new one over
  // the same folder, keychain and session.
  void restart_worker() {
    worker.reset();
    worker = std::make_shared<SyncWorker>();
    start_over(*worker, here.path(), ann_here);
  }
  // The worker over "there" too.
  void start_worker_there() { start_over(*worker_there, there.path(), ann_there); }

  // One worker round here (or there), stamped after every round before it.
  void here_round() { worker_round(*worker); }
  void there_worker_round() { worker_round(*worker_there); }
  sync::Report there_round() {
    stamp = std::max(stamp + 1, wall_ms());
    auto report = sync::run_once(client, ann_there, there.path(), key, stamp);
    EXPECT_TRUE(report) << report.error().to_string();
    return report.value_or(sync::Report{});
  }

 private:
  void start_over(SyncWorker& w, const fs::path& dir, const std::string& session) {
    auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
    EXPECT_TRUE(keychain->set("sync", "key", key.code()));
    w.start(dir, service.url(), std::make_shared<account::Account>(client, std::make_unique<MemorySession>(session)),
            {.keychain = keychain,
             .start_thread = false,
             .signed_in = [] { return korvale_desktop::cloud::sync::SignedIn::In; },
             .reload_stores = {}});
  }
  void worker_round(SyncWorker& w) {
    const std::uint64_t before = std::max(stamp, wall_ms());
    ASSERT_TRUE(test_support::wait_until([&] { return korvale_desktop::cloud::sync::now_ms() > before; }));
    w.round();
    stamp = korvale_desktop::cloud::sync::now_ms();
    ASSERT_EQ(w.status().problem, std::nullopt);
  }
};

}  // namespace sync_test
