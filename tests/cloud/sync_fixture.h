#pragma once

// Two computers of one person, each with its state folder and session,
// against one stand-in, sharing one sync key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "account/client.h"
#include "account/session.h"
#include "account/sign_in.h"
#include "service.h"
#include "settings_sync/round.h"
#include "settings_sync/sync_state.h"
#include "test_support/test_support.h"

namespace sync_test {

namespace fs = std::filesystem;
namespace sync = settings_sync;

// A failure is recorded without stopping the test, and the empty string comes back in place of a
// session, so callers carry on with "".
inline std::string sign_in(const account::Client& client, const fs::path& mail, const std::string& email,
                           const std::string& device) {
  auto start = account::begin_sign_in(client, email, std::nullopt);
  if (!start) {
    ADD_FAILURE() << start.error().message();
    return "";
  }
  // The mail is read only after the sign-in has begun, and its whole text is passed on as it
  // stands.
  auto session = account::finish_sign_in(client, email, start->request, test_support::read_text(mail / "mail" / email),
                                         device, device);
  EXPECT_TRUE(session) << (session ? "" : session.error().message());
  return session.value_or("");
}

inline std::uint64_t wall_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Sets a file's modification time to `ms` since 1970.
inline void set_modified(const fs::path& path, std::uint64_t ms) {
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500,000,000 ns. The
  // access time is set to the same moment.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Equal fills give equal key bytes, so separately made keys can stand for one shared key.
inline sync::SyncKey test_key(std::uint8_t fill) {
  sync::SyncKey::Bytes bytes{};
  bytes.fill(fill);
  return sync::SyncKey(bytes);
}

// The session a desktop's account reads, kept in memory; a test may hand a
// new one over while the worker's own threads read it.
class MemorySession final : public account::SessionStore {
 public:
  MemorySession() = default;
  explicit MemorySession(std::string token) : value_(std::move(token)) {}
  std::expected<std::optional<std::string>, account::AccountError> get() override {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a later set or delete_ does not change what the
    // caller holds.
    return value_;
  }
  std::expected<void, account::AccountError> set(std::string_view session) override {
    std::lock_guard lock(mutex_);
    value_ = std::string(session);
    return {};
  }
  std::expected<void, account::AccountError> delete_() override {
    std::lock_guard lock(mutex_);
    value_.reset();
    return {};
  }
  std::expected<void, account::AccountError> available() override { return {}; }
  bool locked() override { return false; }

 private:
  std::mutex mutex_;
  std::optional<std::string> value_;
};

// One person signed in on two computers, "here" and "there", at a stand-in
// of their own.
struct HereAndThere {
  // Declared before the service, whose initialiser reads this path; destruction runs in reverse,
  // so the service goes first.
  test_support::TempDir service_dir;
  test_support::TempDir here;
  test_support::TempDir there;
  cloud_standin::Service service{cloud_standin::Options{.dir = service_dir.path()}};
  account::Client client;
  std::string ann_here;
  std::string ann_there;

  // False when the stand-in did not start.
  bool start() {
    if (!service.start()) return false;
    client = account::Client::with_redirects(service.url(), "1", 10);
    ann_here = sign_in(client, service_dir.path(), "ann@example.test", "here");
    ann_there = sign_in(client, service_dir.path(), "ann@example.test", "there");
    return true;
  }
};

struct Computer {
  test_support::TempDir dir;
  std::string session;
  fs::path state() const { return dir.path(); }
  fs::path file(const std::string& name) const { return dir / name; }
  // Reads the file afresh on each call, so it shows what the latest round left on disk.
  sync::SyncState kept() const { return sync::read_state(test_support::read_text(dir / "sync.json"), wall_ms()); }
};

class SyncRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    client_ = account::Client::with_redirects(service_.url(), "1", 10);
    a_.session = sign_in(client_, service_dir_.path(), "ann@acme.test", "a");
    b_.session = sign_in(client_, service_dir_.path(), "ann@acme.test", "b");
  }

  // A round of `c` stamped a millisecond after the last one, so that every
  // round's stamp is new.
  std::expected<sync::Report, sync::SyncError> round(const Computer& c, const sync::RoundOptions& options = {}) {
    // If two rounds fall in millisecond 1000, they get 1000 and 1001; a clock that steps back
    // cannot lower the stamp either.
    stamp_ = std::max(stamp_ + 1, wall_ms());
    return sync::run_once(client_, c.session, c.state(), key_, stamp_, options);
  }
  // For rounds expected to succeed: an error is recorded as a test failure and an empty report
  // returned.
  sync::Report round_ok(const Computer& c, const sync::RoundOptions& options = {}) {
    auto report = round(c, options);
    EXPECT_TRUE(report) << report.error().to_string();
    return report.value_or(sync::Report{});
  }

  // The prefix is matched against the target with its query, so "/v1/sync?" counts listings and
  // "/v1/sync/" counts calls on single documents.
  int calls(const std::string& method, const std::string& prefix) const {
    int n = 0;
    for (const auto& r : service_.received()) n += r.method == method && r.target.starts_with(prefix) ? 1 : 0;
    return n;
  }
  int puts() const { return calls("PUT", "/v1/sync/"); }

  test_support::TempDir service_dir_;
  cloud_standin::Service service_{cloud_standin::Options{.dir = service_dir_.path()}};
  account::Client client_;
  sync::SyncKey key_ = test_key(0x5a);
  std::uint64_t stamp_ = 0;
  Computer a_;
  Computer b_;
};

}  // namespace sync_test
