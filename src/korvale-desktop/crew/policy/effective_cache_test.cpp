/*
 * Checks that each read of the effective policy joins the last published organisation policy with
 * this computer's managed policy, and that a publisher cannot supply the managed part. Most tests
 * go through a helper that writes an optional policy file, loads it through a once cell and gives
 * the cell to the cache, so file, cell and cache run together. One test swaps the cell for a
 * source that throws on demand, and the last runs the same checks through Policy, which owns both
 * cell and cache.
 */
#include "korvale-desktop/crew/policy/effective_cache.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvale-desktop/crew/policy/managed_policy.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::policy {
namespace {

namespace fs = std::filesystem;
namespace managed = entitlement::managed;
using entitlement::Effective;
using entitlement::OrgPolicy;
using List = std::vector<std::string>;
using test_support::TempDir;

// A cache of a test's own, whose managed policy comes from a file in a temp
// folder (none written: no managed policy), read once like the desktop's.
struct Cache {
  TempDir root;
  fs::path folder = root / "korvale";
  std::atomic<int> reads = 0;
  // Declared before the cache, whose source calls it. The loader only runs on the first read, by
  // which time the constructor body has written the file.
  policy::OnceLoaded once{[this] {
    ++reads;
    return managed::load_at(folder, ::getuid());
  }};
  EffectiveCache cache{[this]() -> const managed::Loaded& { return once.get(); }};

  explicit Cache(std::optional<std::string> file) {
    fs::create_directory(folder);
    if (file) {
      test_support::write_file(folder / "managed-policy.json", *file);
      fs::permissions(folder / "managed-policy.json", fs::perms(0644));
    }
  }
};

const OrgPolicy kOrg{.org_id = "acme", .allowed_presets = List{"codex"}};
const OrgPolicy kManaged{.allowed_models = List{"gpt-5"}};

TEST(EffectiveCache, BeforeAnyPublishOnlyTheManagedPolicyIsInForce) {
  Cache without_file(std::nullopt);
  EXPECT_EQ(without_file.cache.effective(), Effective{});
  Cache with_file(R"({"allowed_models":["gpt-5"]})");
  EXPECT_EQ(with_file.cache.effective(), (Effective{.managed = kManaged}));
  // Text after a complete object makes the file invalid, and an invalid file gives the closed
  // policy, not the empty one that a missing file gives.
  Cache invalid("{} x");
  EXPECT_EQ(invalid.cache.effective(), (Effective{.managed = managed::closed_policy()}));
  // Reading does not count as a publish, so the counter is still at its start.
  EXPECT_EQ(with_file.cache.generation(), 0u);
}

TEST(EffectiveCache, APublishersManagedSlotIsReplacedByThisComputersOnEveryRead) {
  const Effective published{.org = kOrg, .managed = OrgPolicy{.org_id = "forged"}};
  Cache with_file(R"({"allowed_models":["gpt-5"]})");
  with_file.cache.publish(published);
  EXPECT_EQ(with_file.cache.effective(), (Effective{.org = kOrg, .managed = kManaged}));
  EXPECT_EQ(with_file.cache.effective(), (Effective{.org = kOrg, .managed = kManaged}));
  // With no managed policy the slot must come back empty: the forged value is dropped even when
  // there is nothing to put in its place.
  Cache without_file(std::nullopt);
  without_file.cache.publish(published);
  EXPECT_EQ(without_file.cache.effective(), (Effective{.org = kOrg}));
}

TEST(EffectiveCache, TwoPublishesLeaveTheSecondValueAndMoveTheGenerationByTwo) {
  Cache c(std::nullopt);
  c.cache.publish(Effective{.org = OrgPolicy{.org_id = "first"}});
  c.cache.publish(Effective{.org = kOrg});
  EXPECT_EQ(c.cache.generation(), 2u);
  EXPECT_EQ(c.cache.effective(), (Effective{.org = kOrg}));
}

TEST(EffectiveCache, ManyThreadsReadingAtStartUpReadTheFileOnce) {
  Cache c(R"({"allowed_models":["gpt-5"]})");
  constexpr int kThreads = 16;
  // Holds the threads until all 16 have arrived, so that their first reads overlap.
  std::latch start(kThreads);
  // Sized before the threads start, so each writes only its own element and no lock is needed.
  std::vector<Effective> seen(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      seen[k] = c.cache.effective();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.reads.load(), 1);
  for (const Effective& e : seen) EXPECT_EQ(e, (Effective{.managed = kManaged}));
}

TEST(EffectiveCache, AManagedSourceThatThrowsUnderTheLockGivesTheClosedPolicyAndTheCacheGoesOn) {
  bool fail = true;
  const managed::Loaded none;
  // No once cell here: the cache asks its source on every read, so clearing the flag shows in the
  // next read.
  EffectiveCache cache([&]() -> const managed::Loaded& {
    if (fail) throw std::runtime_error("the loader failed");
    return none;
  });
  EXPECT_EQ(cache.effective(), (Effective{.managed = managed::closed_policy()}));
  // Would hang if the read that failed had kept the lock.
  cache.publish(Effective{.org = kOrg});
  EXPECT_EQ(cache.effective(), (Effective{.org = kOrg, .managed = managed::closed_policy()}));
  fail = false;
  EXPECT_EQ(cache.effective(), (Effective{.org = kOrg}));
  EXPECT_EQ(cache.generation(), 1u);
}

TEST(Policy, ItsCacheCompletesWithItsManagedPolicyReadOnce) {
  Cache files(R"({"allowed_models":["gpt-5"]})");
  std::atomic<int> reads = 0;
  Policy policy([&] {
    ++reads;
    return managed::load_at(files.folder, ::getuid());
  });
  policy.publish(Effective{.org = OrgPolicy{.org_id = "first"}, .managed = OrgPolicy{.org_id = "forged"}});
  policy.publish(Effective{.org = kOrg, .managed = OrgPolicy{.org_id = "forged"}});
  EXPECT_EQ(policy.generation(), 2u);
  EXPECT_EQ(policy.effective(), (Effective{.org = kOrg, .managed = kManaged}));
  EXPECT_EQ(policy.problem(), std::nullopt);
  EXPECT_EQ(policy.managed().policy, kManaged);
  // One load served effective(), problem() and managed(), since they share the one cell.
  EXPECT_EQ(reads.load(), 1);
  // A policy of a test's own has no managed policy.
  Policy own;
  EXPECT_EQ(own.effective(), Effective{});
  EXPECT_EQ(own.managed(), managed::Loaded{});
}

}  // namespace
}  // namespace korvale_desktop::crew::policy
