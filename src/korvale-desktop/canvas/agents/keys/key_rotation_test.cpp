// The keys of an account's pool: the menu's next key, the usage-limit key
// rotation, and a launched key leaving memory; over the process's accounts
// store, so each case in a process of its own (testing/agents_rig.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/ranges.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/options/options.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::agents::keys {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

model::StoredNode pool_agent() {
  auto claude = agent(1, "Helper", preset::ClaudeCode{});
  claude.agent_account_id = "claude-code-1";
  return claude;
}

// The rig's node started on its pool key: the key is read on the accounts'
// worker, and every pass tries again.
bool started_on_pool(Rig& rig) {
  const std::string peer = rig.view->peer_id(rig.id(1));
  const bool started = test_support::wait_until([&] {
    rig.view->agents().sync_terminals();
    return rig.asked().created == std::vector<std::string>{peer};
  });
  if (started) rig.runs(rig.id(1));
  return started;
}

// A pool of three keys, an agent that runs on the first, the menu's next
// key, then this computer's sign-in.
std::string pool_agent_case() {
  OwnAccounts own;
  load_pool(own, 3);
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";

  ViewPort port(rig.view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
  auto choices = port.agent_choices(rig.node(1));
  if (!choices.accounts) return "no Account block";
  if (choices.account_list != std::vector<surface::AgentChoices::Account>{{"claude-code-1", "Pool"}}) {
    return "the accounts offered are not the pool alone";
  }
  if (choices.key_in_use != surface::AgentChoices::Key{1, 3}) return "it does not run on key 1 of 3";

  rig.view->agents().keys().next_key(rig.id(1));
  if (rig.view->agents().restarts().status(rig.id(1)) != "Restarting on key 2 of 3… reading it from the keychain") {
    return "while the key is read the node says " + rig.view->agents().restarts().status(rig.id(1)).value_or("nothing");
  }
  if (rig.view->notice().text() != "Helper: restarting on key 2 of 3…") return "no restart notice";
  const bool replaced = test_support::wait_until([&] {
    rig.view->periodic().refresh_terminals();
    return rig.asked().replaced == std::vector<std::string>{peer};
  });
  if (!replaced) return "the terminal was not replaced on the next key";
  if (rig.view->notice().text() != "Helper restarted on key 2 of 3")
    return "the done text is " + rig.view->notice().text().value_or("");
  if (port.agent_choices(rig.node(1)).key_in_use != surface::AgentChoices::Key{2, 3}) return "not on key 2";

  rig.view->agents().options().set_account(rig.id(1), std::nullopt);
  if (rig.node(1).agent_account_id) return "the account stayed";
  if (rig.view->notice().text() != "Restart Helper to sign in with this computer's sign-in (right-click → Restart)") {
    return "the notice is " + rig.view->notice().text().value_or("");
  }
  if (own.store->key_in_use(peer)) return "the pool key was not forgotten";
  if (!rig.asked().replaced.empty()) return "a running agent was restarted";
  rig.view->notice().clear();
  rig.view->agents().options().set_account(rig.id(1), std::nullopt);
  if (rig.view->notice().text()) return "choosing the account in use said something";
  return "";
}

// upkeep: the heartbeat's usage-limit rotation: an agent on a pool of three keys whose
// tasks the host holds back moves to the next key at once, again no sooner
// than 60 s later, and not a third time; once nothing is held its record
// goes.
std::string usage_limit_case() {
  OwnAccounts own;
  load_pool(own, 3);
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";
  auto hold = [&](bool held) {
    stage_of(rig.hub).queued().with([&](auto& queued) {
      auto& tasks = queued[rig.view->canvas_key()];
      tasks.clear();
      // Two held tasks for one recipient count once.
      for (const char* id : {"t1", "t2"}) {
        tasks.push_back(
            host_wire::bridge::QueuedTask{.id = id,
                                          .sender = 9,
                                          .recipient = 1,
                                          .created_at_ms = 1,
                                          .held = held ? std::optional<std::string>("usage limit") : std::nullopt});
      }
    });
  };
  // Ticks at `at` until the terminal was replaced (its key is read on the
  // accounts' worker first); the notice once it was.
  auto rotated_at = [&](Clock::time_point at) -> std::optional<std::string> {
    rig.view->periodic().tick(at);
    const bool replaced = test_support::wait_until(
        [&] {
          rig.view->periodic().refresh_terminals();
          return rig.asked().replaced == std::vector<std::string>{peer};
        },
        10s);
    if (!replaced) return std::nullopt;
    rig.runs(rig.id(1));
    return rig.view->notice().text();
  };
  hold(true);
  rig.view->periodic().tick(rig.now);  // the first heartbeat is due half a second on
  auto said = rotated_at(rig.now + kHeartbeat);
  if (said != "Helper reached a usage limit; restarted on key 2 of 3") return "first: " + said.value_or("no restart");
  if (rig.view->agents().keys().rotations().at(rig.id(1)).attempts != 1) return "no record of the first rotation";
  rig.view->periodic().tick(rig.now + 30s);
  if (!rig.asked().replaced.empty() || rig.view->agents().restarts().status(rig.id(1)))
    return "rotated again within 60 s";
  said = rotated_at(rig.now + kHeartbeat + 61s);
  if (said != "Helper reached a usage limit; restarted on key 3 of 3") return "second: " + said.value_or("no restart");
  rig.view->periodic().tick(rig.now + kHeartbeat + 200s);
  if (!rig.asked().replaced.empty() || rig.view->agents().restarts().status(rig.id(1))) return "rotated a third time";
  hold(false);
  rig.view->periodic().tick(rig.now + kHeartbeat + 201s);
  if (!rig.view->agents().keys().rotations().empty()) return "the record stayed after the tasks were no longer held";
  return "";
}

TEST(CanvasHeartbeat, AnAgentAtItsUsageLimitMovesAlongItsKeyPoolAtMostOncePerMinute) {
  EXPECT_EQ(usage_limit_case(), "");
}

TEST(CanvasAgentOptions, NextKeyRestartsOnTheNextPoolKeyAndAnotherAccountForgetsIt) {
  EXPECT_EQ(pool_agent_case(), "");
}

// The key read for an agent's launch leaves memory once the launch went
// ahead, and a deleted node leaves no key in use behind, in memory or in
// "agent-keys.json".
std::string pool_agent_deleted_case() {
  OwnAccounts own;
  load_pool(own, 2);
  const auto& keychain = own.keychain;
  const fs::path accounts_root = own.root.path();
  Rig rig({pool_agent()}, false, &own.launch, FirstLook::Answered, own.store);
  const std::string peer = rig.view->peer_id(rig.id(1));
  if (!started_on_pool(rig)) return "the agent never started on its pool key";
  const fs::path keys_file = accounts_root / "agent-keys.json";
  if (!own.store->key_in_use(peer)) return "no key in use for the running agent";
  if (test_support::read_text(keys_file).find(peer) == std::string::npos) return "the key in use was not saved";
  // The key read for the launch left memory once the launch went ahead: a
  // launch of the same peer now waits for a read of its own.
  const auto manifests = crew::manifests::built_in();
  const auto* manifest = crew::manifests::find(manifests, "claude_code");
  if (!manifest) return "no Claude Code manifest";
  const size_t reads = keychain->calls().size();
  if (!std::holds_alternative<crew::accounts::Waiting>(
          own.store->for_launch(*manifest, "claude-code-1", peer, false))) {
    return "the launched key was still in memory";
  }
  if (!test_support::wait_until([&] { return keychain->calls().size() > reads; })) return "no new read";

  rig.view->apply({cmd::DeleteNodes{{rig.id(1)}}});
  rig.view->agents().sync_terminals();
  if (own.store->key_index(peer)) return "the deleted node's key stayed in use";
  if (test_support::read_text(keys_file).find(peer) != std::string::npos) return "agent-keys.json still names it";
  return "";
}

TEST(CanvasAgentOptions, ALaunchedKeyLeavesMemoryAndADeletedPoolAgentLeavesNoKeyInUse) {
  EXPECT_EQ(pool_agent_deleted_case(), "");
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::keys
