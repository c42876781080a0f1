/*
 * Checks the once cell for the managed policy: what its first read logs, that the loader runs once
 * even when many threads ask together, and that the outcome then stays fixed whatever happens to
 * the file. A helper builds a temporary policy folder and gives a loader over it, which each test
 * wraps in a cell of its own. Logging is set up before the first get(), because that call is the
 * one that writes the log lines.
 */
#include "korvale-desktop/crew/policy/managed_policy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::policy {
namespace {

namespace fs = std::filesystem;
namespace managed = entitlement::managed;
using test_support::TempDir;

using diag::testing::logged;

// A folder standing in for /etc/korvale, with the file when a text is given.
struct PolicyFolder {
  TempDir root;
  fs::path folder = root / "korvale";
  fs::path file = folder / "managed-policy.json";

  explicit PolicyFolder(std::optional<std::string> text) {
    // Made even when no text is given, so that case tests a missing file in a folder that exists.
    fs::create_directory(folder);
    if (text) {
      test_support::write_file(file, *text);
      fs::permissions(file, fs::perms(0644));
    }
  }
  OnceLoaded::Loader loader() const {
    // Captures a copy of the path, so the loader does not depend on this object's lifetime.
    return [folder = folder] { return managed::load_at(folder, ::getuid()); };
  }
};

constexpr std::string_view kInForce = "managed policy in force";
constexpr std::string_view kIgnored =
    "audit export ignored: the collector URL must be https (http only to this computer), without user info, and its "
    "headers plain text";

TEST(ManagedPolicyOnce, WhatTheFirstReadLogsAndNeverTheFilesContents) {
  struct Case {
    std::string_view what;
    std::optional<std::string> text;
    bool in_force;
    bool ignored;
    std::optional<std::string_view> refused;  // why, as the warning gives it
    bool file_is_folder = false;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, false},
      {"a valid file", R"({"allowed_presets":["codex"]})", true, false},
      {"a refused target",
       R"({"audit_export":{"otlp_logs_url":"http://192.168.1.20/v1","headers":{"authorization":"Bearer s3cret-token"}}})",
       true, true},
      {"a usable target",
       R"({"audit_export":{"otlp_logs_url":"https://c.example.com","headers":{"authorization":"Bearer s3cret-token"}}})",
       true, false},
      {"not valid", R"({"audit_export":{"headers":{"authorization":"Bearer s3cret-token"}}})", false, false,
       "is not valid"},
      // Root reads a file of mode 000, so the unreadable one is a folder.
      {"a folder in the file's place", std::nullopt, false, false, "can't be read (Is a directory)", true},
  };
  for (const Case& c : cases) {
    TempDir logs;
    // A new log folder for each case, so a line found in it can only come from that case.
    diag::init_logging_with_files("info", {}, logs / "logs", "test");
    PolicyFolder place(c.text);
    // The file can be opened by name but not read as one, which gives the "Is a directory" reason
    // for root as well.
    if (c.file_is_folder) fs::create_directory(place.file);
    OnceLoaded cell(place.loader());
    const managed::Loaded& outcome = cell.get();
    // Compares addresses: the second call must return the very same object, not an equal one.
    EXPECT_EQ(&cell.get(), &outcome) << c.what;
    const std::string log = logged(logs / "logs");
    EXPECT_EQ(log.find(kInForce) != std::string::npos, c.in_force) << c.what << ": " << log;
    if (c.in_force) {
      EXPECT_NE(log.find(fmt::format("{} path={}", kInForce, place.file.string())), std::string::npos) << log;
    }
    EXPECT_EQ(log.find(kIgnored) != std::string::npos, c.ignored) << c.what << ": " << log;
    // Three of the cases carry this token in their headers: one accepted, one with its target
    // ignored and one refused. None may leak it.
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << c.what << ": " << log;
    const std::string warning = "managed policy not used; the closed policy is in force path=" + place.file.string();
    EXPECT_EQ(log.find(warning) != std::string::npos, c.refused.has_value()) << c.what << ": " << log;
    if (c.refused) {
      EXPECT_NE(log.find(fmt::format("the managed policy at {} {}", place.file.string(), *c.refused)),
                std::string::npos)
          << c.what << ": " << log;
    }
  }
  // Moves logging off the last case's folder, which went out of scope with the loop, before other
  // tests run.
  diag::init_console_logging("info", {});
}

TEST(ManagedPolicyOnce, ManyThreadsAskingTogetherReadTheFileOnce) {
  PolicyFolder place(R"({"remote_hosts":[]})");
  std::atomic<int> reads = 0;
  OnceLoaded cell([&, load = place.loader()] {
    ++reads;
    return load();
  });
  constexpr int kThreads = 16;
  // Releases the 16 threads together, so that several can reach get() before the value is there.
  std::latch start(kThreads);
  std::vector<const managed::Loaded*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      seen[k] = &cell.get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reads.load(), 1);
  for (const managed::Loaded* s : seen) EXPECT_EQ(s, seen[0]);
  // Stops the test here if there is no policy, since the next line dereferences it.
  ASSERT_TRUE(seen[0]->policy);
  EXPECT_EQ(seen[0]->policy->remote_hosts, std::vector<std::string>{});
}

TEST(ManagedPolicyOnce, TheFirstOutcomeIsKeptWhenTheFileChanges) {
  PolicyFolder place(R"({"allowed_models":["gpt-5"]})");
  OnceLoaded cell(place.loader());
  // A copy on purpose: a reference would compare the cell's value with itself and pass even if it
  // had changed.
  const managed::Loaded first = cell.get();
  // The new text has no allowed_models, so a second read of the file would show as a different
  // outcome.
  test_support::write_file(place.file, "{}");
  EXPECT_EQ(cell.get(), first);
}

TEST(ManagedPolicyOnce, ALoaderThatThrowsLeavesTheClosedPolicy) {
  OnceLoaded cell([]() -> managed::Loaded { throw std::runtime_error("no memory left"); });
  const managed::Loaded& outcome = cell.get();
  EXPECT_EQ(outcome.policy, managed::closed_policy());
  // The path is the machine's fixed one although this loader reads no file, because the guard
  // around the loader builds the message without knowing what the loader was reading.
  EXPECT_EQ(outcome.problem,
            "the managed policy at /etc/korvale/managed-policy.json can't be read (no memory left); ask your "
            "administrator");
}

TEST(ManagedPolicyOnce, TheMachinesCellReadsTheFixedPath) {
  OnceLoaded cell(machine_file());
  EXPECT_EQ(&cell.get(), &cell.get());
  // Compared with a direct load instead of a fixed value, so the test holds whether or not the
  // machine running it has a policy file.
  EXPECT_EQ(cell.get(), managed::load());
}

}  // namespace
}  // namespace korvale_desktop::crew::policy
