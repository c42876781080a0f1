// The statistics benchmarks' seeded year: one store holding a year of usage
// (1,000 calls a day by 4 agents in 20 terminals of 3 projects, with tasks
// between them), derived and retained at 90 raw and 365 daily days, built
// once per program. Shared by the store's and the statistics sheet's
// benchmarks.
#pragma once

#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_db/db.h"

namespace bench_usage {

namespace facts = usage_stats::facts;

// Lines handed to the store per ingest call. build() sends a batch when it holds exactly this many
// and sends the remainder after the last day.
inline constexpr int kBatch = 1000;

// The content depends on n alone, so equal numbers give equal calls and different numbers give
// different keys. Call 1234 is a Claude Code call in session-2 with 134 as its first count.
// day_facts() overwrites agent, model, session and time and keeps the rest.
inline facts::Call call_number(int64_t n) {
  facts::Call c;
  c.key = fmt::format("cc:msg_{}:req_{}", n, n);
  c.agent = n % 2 == 0 ? usage::Agent::ClaudeCode : usage::Agent::Codex;
  c.agent_version = "2.1.0";
  c.session = fmt::format("session-{}", n / 500);
  c.model = "claude-sonnet-4-5";
  c.at_ms = 1'760'000'000'000 + n * 1000;
  c.counts = {static_cast<uint64_t>(100 + n % 50), 250, 9000, 120, 0, 0, 0};
  c.tool_calls = 1;
  c.duration_ms = 2300;
  c.context_tokens = 9500;
  c.context_window = 200'000;
  c.stop_reason = "end_turn";
  c.service_tier = "standard";
  c.cwd = "/work/app";
  return c;
}

// Cuts days at UTC midnight: kStart gives "day-20370".
inline std::string day_of(int64_t ms) { return fmt::format("day-{}", ms / 86'400'000); }

// A year of usage in one store, built once per program.
namespace year {

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kMinute = 60'000;
// Integer division drops the part of the day already gone: 1,760,000,000,000 becomes
// 1,759,968,000,000.
constexpr int64_t kStart = 1'760'000'000'000 / kDay * kDay;  // a midnight
constexpr int kDays = 365;
constexpr int kCallsPerDay = 1000;
constexpr int kPeers = 20;
constexpr int kTasksPerDay = 20;
// The midnight that ends the last day, so every generated fact lies before it.
constexpr int64_t kNow = kStart + kDays * kDay;

// kAgents, kPresets and kModels are read with the same index, peer % 4, so their entries must stay
// in the same order.
constexpr std::array<usage::Agent, 4> kAgents = {usage::Agent::ClaudeCode, usage::Agent::Codex, usage::Agent::GeminiCli,
                                                 usage::Agent::CopilotCli};
constexpr std::array<const char*, 4> kPresets = {"claude_code", "codex", "gemini_cli", "copilot_cli"};
constexpr std::array<const char*, 4> kModels = {"claude-sonnet-4-5", "gpt-5", "gemini-2.5-pro", "claude-sonnet-4-5"};

// Terminals of three projects; every fifth on a layer of its own. A
// terminal of the base layer names no layer in its id.
inline std::string layer_of(int peer) { return peer % 5 == 4 ? fmt::format("fix{}", peer % 3) : "base"; }
// Peer 4 gives "proj1:canvas@fix1" and peer 0 "proj0:canvas@base". Peers 4 and 19 have the same
// key.
inline std::string layer_key(int peer) { return fmt::format("proj{}:canvas@{}", peer % 3, layer_of(peer)); }
// Peer 0 becomes "proj0:canvas:node0" and peer 4 "proj1:canvas@fix1:node4".
inline std::string peer_id(int peer) {
  if (layer_of(peer) == "base") return fmt::format("proj{}:canvas:node{}", peer % 3, peer);
  return fmt::format("{}:node{}", layer_key(peer), peer);
}
inline usage::Agent agent_of(int peer) { return kAgents[static_cast<size_t>(peer % 4)]; }
inline std::string session_of(int peer, int day) { return fmt::format("session-{}-{}", peer, day); }

// One day: a binding per terminal, tasks between terminals (created,
// delivered, prompted, answered, with the recipient's turn), 1,000 calls
// spread over ten hours, and Copilot's own totals.
inline std::vector<facts::Fact> day_facts(int day) {
  std::vector<facts::Fact> out;
  const int64_t midnight = kStart + day * kDay;
  for (int p = 0; p < kPeers; ++p) {
    // Terminals are introduced once, on the first day, while each day binds them to a new session.
    if (day == 0) {
      facts::Peer peer{.peer_id = peer_id(p), .at_ms = midnight, .preset = kPresets[static_cast<size_t>(p % 4)]};
      peer.role = p % 2 == 0 ? "Coder" : "Reviewer";
      out.emplace_back(std::move(peer));
    }
    out.emplace_back(
        facts::Binding{peer_id(p), agent_of(p), session_of(p, day), midnight + 1000, facts::BindingSource::Hook});
  }
  for (int t = 0; t < kTasksPerDay; ++t) {
    const int to = t % kPeers;
    const int64_t at = midnight + 60 * kMinute + t * 30 * kMinute;
    // One event object is changed step by step, and each emplace_back stores a copy of its current
    // state, so the order of changes and insertions matters. The layer is the recipient's even
    // when the sender sits on another one, as in task 1, sent by peer 4.
    facts::TaskEvent event{.host = "host-1",
                           .layer_key = layer_key(to),
                           .task_id = fmt::format("task-{}-{}", day, t),
                           .at_ms = at,
                           .sender = peer_id((to + 3) % kPeers),
                           .recipient = peer_id(to)};
    out.emplace_back(event);
    event.event = facts::TaskEventKind::Delivered;
    event.at_ms = at + 1000;
    out.emplace_back(event);
    out.emplace_back(facts::Prompt{peer_id(to), at + 2000, facts::PromptKind::Task, event.task_id});
    out.emplace_back(facts::Turn{peer_id(to), at + 2000, at + 20 * kMinute, facts::TurnEnd::Done});
    event.event = facts::TaskEventKind::Result;
    event.at_ms = at + 20 * kMinute;
    // Tasks 0, 5, 10 and 15 fail, which makes 4 of each day's 20.
    event.state = t % 5 == 0 ? facts::TaskState::Failed : facts::TaskState::Done;
    out.emplace_back(event);
  }
  for (int c = 0; c < kCallsPerDay; ++c) {
    const int p = c % kPeers;
    // Days take consecutive blocks of 1,000 numbers, so keys stay unique over the year: day 2,
    // call 5 is number 2005.
    facts::Call call = call_number(int64_t{day} * kCallsPerDay + c);
    call.agent = agent_of(p);
    call.model = kModels[static_cast<size_t>(p % 4)];
    call.session = session_of(p, day);
    // Each terminal makes 50 calls, 12 minutes apart, and is shifted by its own number in seconds.
    // The first call falls at 01:00:00 and the last, number 999, at 10:48:19.
    call.at_ms = midnight + 60 * kMinute + (c / kPeers) * 12 * kMinute + p * 1000;
    out.emplace_back(std::move(call));
  }
  // Starts at 3 and steps by 4 to reach exactly the peers for which agent_of() gives Copilot. The
  // total is stamped at noon, after the day's last call.
  for (int p = 3; p < kPeers; p += 4) {
    facts::VendorTotal total{.key = fmt::format("copilot-total-{}-{}", p, day),
                             .agent = usage::Agent::CopilotCli,
                             .session = session_of(p, day),
                             .run_start_ms = midnight,
                             .at_ms = midnight + 12 * 60 * kMinute};
    total.credits_nano = 1'000'000;
    total.premium_requests = 2.0;
    out.emplace_back(std::move(total));
  }
  return out;
}

// dir is declared before db, so the database is destroyed first, while its folder still exists.
struct Store {
  test_support::TempDir dir;
  std::optional<usage_db::Db> db;
  // Empty after a full build. Check this and not db, which stays set when a step after opening
  // fails.
  std::string error;  // why the store could not be built
};

inline std::unique_ptr<Store> build() {
  auto s = std::make_unique<Store>();
  // Moves s out, so the result must be returned at once and s not used afterwards.
  auto fail = [&](std::string what, const usage_db::Error& e) {
    s->error = what + ": " + e.text();
    return std::move(s);
  };
  auto db = usage_db::Db::open(s->dir / "stats.sqlite", day_of);
  if (!db) return fail("open", db.error());
  s->db.emplace(std::move(*db));
  if (auto on = s->db->enable(0); !on) return fail("enable", on.error());
  uint64_t seq = 0;
  std::vector<usage_db::Line> batch;
  // The batch is emptied whether or not the ingest succeeded, and an empty batch is a successful
  // no-op.
  auto flush = [&]() -> std::expected<void, usage_db::Error> {
    if (batch.empty()) return {};
    auto done = s->db->ingest_deferred("host-1", "spool-1", batch, kNow);
    batch.clear();
    if (!done) return std::unexpected(done.error());
    return {};
  };
  for (int day = 0; day < kDays; ++day) {
    for (auto& fact : day_facts(day)) {
      // Numbers start at 1 and run on across batches and days.
      batch.push_back(usage_db::Line{++seq, std::move(fact)});
      if (batch.size() == kBatch) {
        if (auto done = flush(); !done) return fail("ingest", done.error());
      }
    }
  }
  // Sends the remainder: the year has 410,645 facts, so 645 are left after 410 full batches.
  if (auto done = flush(); !done) return fail("ingest", done.error());
  if (auto done = s->db->derive(); !done) return fail("derive", done.error());
  if (auto done = s->db->retain(kNow, 90, 365); !done) return fail("retain", done.error());
  return s;
}

inline Store& store() {
  // The first caller pays for the build. A failed one is kept too, with its error, and is not
  // tried again.
  static std::unique_ptr<Store> built = build();
  return *built;
}

}  // namespace year

}  // namespace bench_usage
