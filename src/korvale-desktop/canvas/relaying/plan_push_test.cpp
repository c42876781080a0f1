// The relay plan of the canvas on show, pushed to a hub whose jobs the test
// reads and answers.
#include "korvale-desktop/canvas/relaying/plan_push.h"

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas::relaying {
namespace {

using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;
namespace relay = host_wire::relay;

// Drives a real view against a hub that nobody serves: the test itself holds the receiving end of
// the hub's jobs, so it sees each plan and decides when and how it is answered. A test alternates
// push() and answer(), because an answer is only read by the push after it.
struct Rig {
  test_support::TempDir temp;
  std::pair<TerminalHub, machines::terminal_hub::JobReceiver> quiet = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  // Refers into quiet, so quiet has to be declared first.
  TerminalHub& hub = quiet.first;
  std::shared_ptr<CanvasView> view;
  // Each job holds the reply end that answer() sends through, so the jobs are kept after push()
  // has returned their plans.
  std::vector<machines::terminal_hub::job::Relay> sent;
  // The policy in force, as the view asks for it afresh.
  std::shared_ptr<entitlement::Effective> policy = std::make_shared<entitlement::Effective>();

  explicit Rig(bool with_machine = true) {
    auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    if (with_machine) {
      model::HostBinding lab;
      lab.key = "lab";
      lab.ssh.host_alias = "lab.example";
      lab.project_root = "/srv/app";
      document.hosts = {lab};
    }
    // The lambda copies the pointer, not the policy: a test that writes through rig.policy changes
    // what the next push reads.
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub, .policy = [policy = policy] { return *policy; }});
    // The slot gets no hub, so there is no provisioned target to prefer and the target set here
    // goes into the plan's facts as it is.
    if (with_machine) {
      MachineSlot slot;
      slot.target = relay::target::Ssh{.host = "lab.example", .server = "korvale-server"};
      slot.state = attach::state::Allowed{};
      view->machines().set({{"lab", slot}});
    }
    connected(true);
  }
  // Only sets the state. The view notices a lost connection when a push runs while it is down;
  // down and up again between two pushes would go unseen.
  void connected(bool up) {
    stage_of(hub).state().with([&](machines::terminal_hub::HubState& state) {
      state = up ? machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Connected{}}
                 : machines::terminal_hub::HubState{machines::terminal_hub::hub_state::Starting{}};
    });
  }
  // One push; the plans it sent.
  std::vector<relay::RelayPlan> push() {
    view->relaying().push_plan();
    std::vector<relay::RelayPlan> plans;
    sys::RecvStatus status{};
    // A push queues its job before it returns, so a zero wait is enough to drain the queue. Jobs
    // other than relay plans are dropped.
    while (auto job = quiet.second.recv_for(0ms, &status)) {
      auto* call = std::get_if<machines::terminal_hub::job::Relay>(&*job);
      if (!call) continue;
      const auto* plan = std::get_if<machines::terminal_hub::relay_call::Plan>(&call->call);
      if (!plan) continue;
      EXPECT_EQ(plan->layer, view->layers().key());
      plans.push_back(plan->plan);
      // Moved only after the plan was copied out, since plan points into this job.
      sent.push_back(std::move(*call));
    }
    return plans;
  }
  void answer(machines::terminal_hub::Outcome<machines::terminal_hub::RelayReply> reply) {
    // A failed assertion here ends answer() only; the calling test runs on.
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(sent.back().reply.send(std::move(reply)));
  }
};

TEST(PlanPush, SentOnceUntilItChangesOrTheHostMayHaveLostIt) {
  Rig rig;
  auto plans = rig.push();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].desktop_id, "desk-test");
  ASSERT_EQ(plans[0].machines.size(), 1u);
  EXPECT_EQ(plans[0].machines[0].key, "lab");
  EXPECT_EQ(plans[0].machines[0].state, relay::MachineReadiness{relay::readiness::Ready{}});
  EXPECT_TRUE(plans[0].machines[0].unattended);
  EXPECT_TRUE(rig.push().empty()) << "nothing while the answer is awaited";
  // Stored without a revision leaves the plan revision as it was, so the next plan built equals
  // the one pushed.
  rig.answer(machines::terminal_hub::RelayReply{machines::terminal_hub::relay_reply::Stored{}});
  EXPECT_TRUE(rig.push().empty()) << "unchanged";

  rig.view->relaying().set_relay_off({"lab"});
  plans = rig.push();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_FALSE(plans[0].machines[0].unattended);
  // The refusal makes the next push forget the pushed plan, and that same push then sends the
  // equal plan again.
  rig.answer(std::unexpected(std::string("the host said no")));
  EXPECT_EQ(rig.push().size(), 1u) << "a plan not kept goes again";
  rig.answer(machines::terminal_hub::RelayReply{machines::terminal_hub::relay_reply::Stored{}});
  EXPECT_TRUE(rig.push().empty());

  // A reconnection: the host may have restarted.
  rig.connected(false);
  // This push is needed for the next step too: it records the hub as away, which lets the
  // following one see a reconnection.
  EXPECT_TRUE(rig.push().empty()) << "nothing while the hub is away";
  rig.connected(true);
  EXPECT_EQ(rig.push().size(), 1u);
  rig.answer(machines::terminal_hub::RelayReply{machines::terminal_hub::relay_reply::Stored{}});

  // The revision the host reports stored is the next plans' revision.
  rig.view->relaying().set_relay_off({});
  ASSERT_EQ(rig.push().size(), 1u);
  // The plan just sent was built with revision 0. The next push raises it to max(0, 42) = 42
  // before building, so the plan differs by its revision alone and is sent.
  rig.answer(machines::terminal_hub::RelayReply{machines::terminal_hub::relay_reply::Stored{.revision = 42}});
  plans = rig.push();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].last_revision, 42u);
}

TEST(PlanPush, NoPlanWithoutMachinesOrWhileAnotherDesktopDrivesTheHost) {
  Rig bare(false);
  // With no hosts in the document and no earlier plan that named a machine, there is nothing to
  // take back either.
  EXPECT_TRUE(bare.push().empty());

  Rig rig;
  stage_of(rig.hub).read_only().store(true);
  EXPECT_TRUE(rig.push().empty());
  stage_of(rig.hub).read_only().store(false);
  // The read-only push returned before recording a plan as pushed, so this one goes out without a
  // reconnection.
  EXPECT_EQ(rig.push().size(), 1u);
}

TEST(PlanPush, ThePolicysRawInputRuleReachesEveryMachinesTopology) {
  Rig rig;
  auto plans = rig.push();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_FALSE(plans[0].machines[0].topology.forbid_raw_input);
  rig.answer(machines::terminal_hub::RelayReply{machines::terminal_hub::relay_reply::Stored{}});

  rig.policy->org = entitlement::OrgPolicy{.forbid_raw_input = true};
  plans = rig.push();
  ASSERT_EQ(plans.size(), 1u) << "a new rule is a changed plan";
  EXPECT_TRUE(plans[0].machines[0].topology.forbid_raw_input);
}

// Needs no rig, as the mapping depends on the state alone; the refused and invalid texts must come
// through unchanged.
TEST(PlanPush, TheAssessmentReadsAsReadiness) {
  EXPECT_EQ(readiness_of(attach::state::Allowed{}), relay::MachineReadiness{relay::readiness::Ready{}});
  EXPECT_EQ(readiness_of(attach::state::Refused{"no"}), relay::MachineReadiness{relay::readiness::Paused{"no"}});
  EXPECT_EQ(readiness_of(attach::state::Invalid{"bad"}), relay::MachineReadiness{relay::readiness::Broken{"bad"}});
}

}  // namespace
}  // namespace korvale_desktop::canvas::relaying
