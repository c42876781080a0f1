// Looking again which agent programs this computer has (testing/agents_rig.h).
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
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/agents_rig.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::agents::programs {
namespace {

using namespace std::chrono_literals;
using namespace korvale_desktop::testing::agents_rig;

// ---- rechecking

TEST(CanvasRecheck, AtMostEveryFiveSecondsAlongTheLoginPathTheHostGives) {
  Rig rig({}, false, nullptr, FirstLook::Left);
  // Each call empties the rig's job queue, keeps the login PATH requests with their reply senders
  // and drops the other jobs. An empty result therefore means that nothing was asked since the
  // previous call.
  auto login_jobs = [&] {
    std::vector<hub_job::LoginPath> out;
    for (auto& job : rig.drain()) {
      if (auto* asked = std::get_if<hub_job::LoginPath>(&job)) out.push_back(std::move(*asked));
    }
    return out;
  };
  // The login shell's PATH has a folder the desktop's own PATH lacks.
  const fs::path login_bin = rig.temp / "login-bin";
  write_program(login_bin / "grok");
  const std::string login = fmt::format("/usr/bin:{}", login_bin.string());
  // Reads the program lookup afresh on each call, so the same check serves before and after the
  // scan.
  auto grok_found = [&] {
    for (const auto& [kind, found] : *rig.programs->installed_agents(crew::manifests::built_in())) {
      if (std::holds_alternative<preset::Grok>(kind)) return found;
    }
    return false;
  };
  EXPECT_FALSE(grok_found());

  // No look has been made on this view yet, so the five-second limit does not apply and even an
  // unforced call asks the host.
  rig.view->agents().programs().recheck_agents(false, rig.now);
  auto asked = login_jobs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(rig.view->agents().programs().recheck_running());
  // The first question is still unanswered, and that is checked before the force flag and the
  // interval, so neither call may send a second one.
  rig.view->agents().programs().recheck_agents(false, rig.now + 1s);
  rig.view->agents().programs().recheck_agents(true, rig.now + 1s);
  EXPECT_TRUE(login_jobs().empty()) << "one at a time, forced or not";
  ASSERT_TRUE(asked[0].reply.send(std::optional<std::string>(login)));
  // The scan runs on its own thread and a tick only takes a finished result, hence the polling.
  // The tick that takes it stamps the last look as now + 1s, and the intervals below count from
  // there, not from the start of the look.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return rig.view->periodic().tick(rig.now + 1s), !rig.view->agents().programs().recheck_running(); }, 30s));
  EXPECT_EQ(rig.programs->login_path(), login);
  EXPECT_NE(rig.programs->lookup_path().value_or("").find(login_bin.string()), std::string::npos);
  EXPECT_TRUE(grok_found());

  // Unforced: 2 s after the last one nothing, 6 s after it again.
  rig.view->agents().programs().recheck_agents(false, rig.now + 3s);
  EXPECT_TRUE(login_jobs().empty());
  // This is 2 s before the recorded look at now + 1s. Without the check for an earlier clock, a
  // negative difference would have to be judged as an interval.
  rig.view->agents().programs().recheck_agents(false, rig.now - 1s);
  EXPECT_TRUE(login_jobs().empty()) << "a clock that went back counts as too soon";
  // 7 s - 1 s = 6 s since the last look, which is past the 5 s limit.
  rig.view->agents().programs().recheck_agents(false, rig.now + 7s);
  asked = login_jobs();
  ASSERT_EQ(asked.size(), 1u);
  asked.clear();  // unanswered: the scan keeps the PATH it knows
  // The limit is longer than the 30 s a look may wait for a login PATH, so the test also holds if
  // the look runs to that limit before it scans.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return rig.view->periodic().tick(rig.now + 8s), !rig.view->agents().programs().recheck_running(); }, 60s));
  EXPECT_EQ(rig.programs->login_path(), login);
  // A retry set when the look settled at now + 8s would be due at now + 12s, so this tick would
  // have started it.
  rig.view->periodic().tick(rig.now + 30s);
  EXPECT_TRUE(login_jobs().empty()) << "a PATH arrived once: no retries";
}

// Drives the retries with made-up times: every look is answered without a PATH, then the clock
// moves on second by second until the next look starts. Looks fall at 0, 4, 12, 24 and 40 s, and
// the fifth sets no further retry.
TEST(CanvasRecheck, AHostThatGivesNoPathIsAskedAgainAfterFourEightTwelveAndSixteenSeconds) {
  Rig rig({}, false, nullptr, FirstLook::Left);
  auto answer_without_path = [&] {
    int asked = 0;
    for (auto& job : rig.drain()) {
      if (auto* login = std::get_if<hub_job::LoginPath>(&job)) {
        ++asked;
        // An empty optional is an answer, unlike a dropped sender: the look stops waiting at once,
        // scans with the PATH it knows and counts no login PATH as arrived.
        login->reply.send(std::optional<std::string>());
      }
    }
    return asked;
  };
  rig.view->agents().programs().recheck_agents(false, rig.now);
  Clock::time_point at = rig.now;
  std::vector<int> waits;
  for (int round = 0; round < 6; ++round) {
    if (answer_without_path() != 1) break;
    // The time stays at `at` while polling, so the retry is set from exactly that moment however
    // long the scan really takes.
    ASSERT_TRUE(test_support::wait_until(
        [&] { return rig.view->periodic().tick(at), !rig.view->agents().programs().recheck_running(); }, 30s));
    // The next ask comes at the first whole second it is due.
    int waited = 0;
    // 40 s is well beyond the longest wait of 16 s, and beyond the 20 s a fifth retry would take
    // by the same step, so running out means that no retry was set.
    while (waited < 40) {
      ++waited;
      // A due retry is forced, otherwise the first one, only 4 s after the last look, would fall
      // under the 5 s limit. It stays visible as running because its question is answered only in
      // the next round.
      rig.view->periodic().tick(at + std::chrono::seconds(waited));
      if (rig.view->agents().programs().recheck_running()) break;
    }
    if (!rig.view->agents().programs().recheck_running()) break;
    waits.push_back(waited);
    at += std::chrono::seconds(waited);
  }
  EXPECT_EQ(waits, (std::vector<int>{4, 8, 12, 16}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::agents::programs
