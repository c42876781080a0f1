#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/facts/fact.h"

namespace usage_stats::facts {
namespace {

TEST(FactKey, EachKindFromItsFields) {
  TaskEvent task;
  task.host = "h";
  task.layer_key = "L";
  task.task_id = "t1";
  task.event = TaskEventKind::SessionEnded;
  Call call;
  call.key = "";
  struct Case {
    Fact fact;
    std::string key;
  };
  const std::vector<Case> cases = {
      {call, ""},
      {VendorTotal{.key = "vt:codex:s"}, "vt:codex:s"},
      {CompactionFact{.key = "cpt:cc:1"}, "cpt:cc:1"},
      {UncountedFact{.key = "gap:cx:s"}, "gap:cx:s"},
      {Binding{"P", usage::Agent::Codex, "S", 4, BindingSource::Hook}, "bind:codex:S:P"},
      {Peer{.peer_id = "p", .at_ms = -5}, "peer:p:-5"},
      {PeerClosed{"p", 7, std::nullopt}, "closed:p:7"},
      {Prompt{"p", 3, PromptKind::Task, "t"}, "prompt:p:3"},
      {Turn{"p", 1, 8, TurnEnd::Done}, "turn:p:1"},
      {task, "task:h:L:t1:session_ended"},
      {Gap{"h", 1, 2, 10, 20, {}, GapReason::SpoolFull}, "gap:h:10:20"},
      // Ids with colons in keys told apart by a time stay as they are.
      {Peer{.peer_id = "ws:canvas@l:node", .at_ms = 5}, "peer:ws:canvas@l:node:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fact.key(), c.key);
}

TEST(FactKey, WhatTheKeyLeavesOutMakesTheSameFact) {
  EXPECT_EQ(Fact(Binding{"P", usage::Agent::Codex, "S", 4, BindingSource::Hook}).key(),
            Fact(Binding{"P", usage::Agent::Codex, "S", 99, BindingSource::Launch}).key());
  EXPECT_EQ(Fact(Turn{"p", 1, 8, TurnEnd::Done}).key(), Fact(Turn{"p", 1, 20, TurnEnd::Interrupted}).key());
  TaskEvent a{.host = "h", .layer_key = "L", .task_id = "t", .event = TaskEventKind::Created, .at_ms = 1};
  TaskEvent b = a;
  b.at_ms = 50;
  EXPECT_EQ(Fact(a).key(), Fact(b).key());
}

// Binding and task keys join free texts; without escaping, a colon in one
// text could make two different facts share a key, and the store would
// drop the second.
TEST(FactKey, ColonsInFreeTextsCannotMakeTwoFactsShareAKey) {
  const Fact one = Binding{"c", usage::Agent::Codex, "a:b", 1, BindingSource::Hook};
  const Fact two = Binding{"b:c", usage::Agent::Codex, "a", 1, BindingSource::Hook};
  EXPECT_NE(one.key(), two.key());
  EXPECT_EQ(one.key(), "bind:codex:a%3Ab:c");
  EXPECT_EQ(two.key(), "bind:codex:a:b%3Ac");

  TaskEvent t1{.host = "h", .layer_key = "ws:canvas", .task_id = "t", .event = TaskEventKind::Result};
  TaskEvent t2{.host = "h", .layer_key = "ws", .task_id = "canvas:t", .event = TaskEventKind::Result};
  EXPECT_NE(Fact(t1).key(), Fact(t2).key());
  EXPECT_EQ(Fact(t1).key(), "task:h:ws%3Acanvas:t:result");

  // "%" is escaped too, so an escaped colon cannot be forged.
  const Fact forged = Binding{"c", usage::Agent::Codex, "a%3Ab", 1, BindingSource::Hook};
  EXPECT_EQ(forged.key(), "bind:codex:a%253Ab:c");
  EXPECT_NE(forged.key(), one.key());
}

}  // namespace
}  // namespace usage_stats::facts
