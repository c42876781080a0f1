// The service restart prompts and connection banners of a canvas view over
// a hub without a worker: the test sets the hub's state as its worker would
// and reads the jobs the view hands it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace answer = machines::restart_service::probe_answer;
namespace hub_job = machines::terminal_hub::job;
using namespace std::chrono_literals;

// A canvas view over a hub that no worker serves: jobs the view sends stay in the receiver until a
// test drains them. Members are destroyed in reverse order, so the view goes first, while its hub,
// the receiver and the temporary folder still exist.
struct Canvas {
  // Delegates so that the pair from inner() gets a name, and the constructor below can move its
  // two halves into separate members.
  Canvas() : Canvas(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit Canvas(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub});
    // Throws away what creating the view queued, so a test sees only the jobs its own steps cause.
    drain();
  }
  // Takes out the jobs queued so far. The zero wait ends the loop at the first empty receive
  // instead of blocking, and a job returned once is gone for the next call.
  std::vector<machines::terminal_hub::Job> drain() {
    std::vector<machines::terminal_hub::Job> out;
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(0ms, &status)) out.push_back(std::move(*job));
    return out;
  }

  test_support::TempDir temp;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
};

// The whole text for process 42. Tests that compare with it must answer the probe with that pid.
constexpr const char* kQuestionDetail =
    "This ends Korvale's terminal service (process 42) and starts a new one. Every agent and terminal running in it "
    "stops, and anything not saved in them is lost. Canvases start their terminals again afterwards.";

// Follows the pid through the whole path: the probe's answer names 42, the question shows it, and
// accepting puts it in the job. The test stands in for the probe and hands its answer to
// service_probed itself.
TEST(ServiceRestart, AProbeAnswerOpensTheQuestionAndAcceptingEndsThatProcess) {
  Canvas c;
  // A returned value is a probe for the caller to run; none means that this choice starts no
  // probe.
  auto run = c.view->service_restart().ask_service_restart(std::nullopt);
  ASSERT_TRUE(run);
  EXPECT_TRUE(c.view->service_restart().probe_in_flight());
  // Asked again during the probe: dropped, not queued.
  EXPECT_FALSE(c.view->service_restart().ask_service_restart(std::nullopt));

  // The last argument decides what a found process leads to: true opens the question at once,
  // false only tells the pid and keeps it for the next choice.
  c.view->service_restart().service_probed(std::nullopt, answer::Running{42}, true);
  // The answer ends the probe, so a later choice is no longer dropped.
  EXPECT_FALSE(c.view->service_restart().probe_in_flight());
  ASSERT_TRUE(c.view->pending().question());
  EXPECT_EQ(c.view->pending().question()->title, "Restart the terminal service?");
  EXPECT_EQ(c.view->pending().question()->detail, kQuestionDetail);
  EXPECT_EQ(c.view->pending().question()->accept_label, "End and restart");
  EXPECT_EQ(c.view->pending().question()->kind, surface::ConfirmKind::EndService);
  // This drain also empties the receiver, so the single job counted below can only come from
  // accepting.
  EXPECT_TRUE(c.drain().empty()) << "nothing is ended before the user accepts";

  c.view->pending().resolve(true);
  EXPECT_FALSE(c.view->pending().question());
  // Without a worker the flag can only come from accepting itself, so the banner changes before
  // any job is taken up.
  EXPECT_TRUE(c.hub.restarting()) << "the banners say the service restarts";
  const auto jobs = c.drain();
  ASSERT_EQ(jobs.size(), 1u);
  // get_if gives null for another kind of job, hence the fatal check before the pid is read.
  const auto* end = std::get_if<hub_job::EndService>(&jobs[0]);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->pid, 42u);
}

// Declining leaves no trace: the question closes, the restart flag stays down and no job is
// queued.
TEST(ServiceRestart, EscapeEndsNothing) {
  Canvas c;
  // Opens the question directly with a known pid, which skips the probe that this test has no use
  // for.
  c.view->service_restart().open_end_confirm(c.hub, std::nullopt, 42);
  c.view->pending().resolve(false);
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_FALSE(c.hub.restarting());
  EXPECT_TRUE(c.drain().empty());
}

// Goes through the life of a kept probe: stored when the answer comes after focus has moved, used
// by the next choice, and gone after that even though the user declined.
TEST(ServiceRestart, FocusMovedDuringTheProbeKeepsItForTheNextChoice) {
  Canvas c;
  ASSERT_TRUE(c.view->service_restart().ask_service_restart(std::nullopt));
  // Focus moved, so no question may take the keyboard now. The notice tells the pid and how to go
  // on.
  c.view->service_restart().service_probed(std::nullopt, answer::Running{42}, false);
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_EQ(c.view->notice().text(),
            "Korvale's terminal service is process 42. Choose Restart the terminal service… again to restart it.");
  // Chosen again within a minute: the question, without a new probe.
  EXPECT_FALSE(c.view->service_restart().ask_service_restart(std::nullopt));
  // The missing return value above could also mean a dropped choice. An idle probe and an open
  // question show that the kept pid was used.
  EXPECT_FALSE(c.view->service_restart().probe_in_flight());
  ASSERT_TRUE(c.view->pending().question());
  EXPECT_EQ(c.view->pending().question()->detail, kQuestionDetail);
  // The kept probe counted once: the next choice probes again.
  c.view->pending().resolve(false);
  // Declining does not bring the kept probe back: a returned run shows that the pid is looked up
  // anew.
  EXPECT_TRUE(c.view->service_restart().ask_service_restart(std::nullopt));
}

// An old pid may no longer belong to the service, so past its minute a kept probe must not lead to
// a question.
TEST(ServiceRestart, AStaleKeptProbeIsNotUsed) {
  Canvas c;
  // Sets the time back instead of waiting: 61 s is one second past the minute in which a kept
  // probe counts.
  stage_of(c.hub).kept_probe().set(machines::terminal_hub::KeptProbe{42, std::chrono::steady_clock::now() - 61s});
  EXPECT_TRUE(c.view->service_restart().ask_service_restart(std::nullopt)) << "a probe runs again";
  EXPECT_FALSE(c.view->pending().question());
}

// Two answers that name no process to end. Neither opens a question, even with focus still in
// place; the first starts a service, the second only tells the user.
TEST(ServiceRestart, AStoppedServiceIsStartedAndARefusalIsTold) {
  Canvas c;
  ASSERT_TRUE(c.view->service_restart().ask_service_restart(std::nullopt));
  // With nothing running there is nothing to lose, so no consent is asked for.
  c.view->service_restart().service_probed(std::nullopt, answer::NotRunning{}, true);
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_EQ(c.view->notice().text(), "The terminal service had already stopped; starting a new one");
  const auto jobs = c.drain();
  ASSERT_EQ(jobs.size(), 1u);
  // A Retry and not an EndService: there is no pid to end, only a new service to start.
  EXPECT_TRUE(std::holds_alternative<hub_job::Retry>(jobs[0]));

  // This hub never found the service program: its real probe refuses.
  auto run = c.view->service_restart().ask_service_restart(std::nullopt);
  // This second choice gets a probe because the first one's answer has cleared the one in flight.
  ASSERT_TRUE(run);
  // Runs the probe itself, here on the test's own thread, where the other tests make up its
  // answer.
  const auto refused = run->probe();
  ASSERT_TRUE(std::holds_alternative<answer::Refused>(refused));
  c.view->service_restart().service_probed(std::nullopt, refused, true);
  EXPECT_EQ(c.view->notice().text(), "Korvale couldn't check the terminal service, so it ended nothing.");
  EXPECT_FALSE(c.view->pending().question());
}

// A service that answers is restarted through its connection: the hub
// drops an end from outside while its service answers, so the question
// ends no process.
TEST(ServiceRestart, AServiceThatAnswersIsAskedAtOnceAndRestartedThroughItsConnection) {
  // Staged as a connected hub on a remote machine. The connection takes the place of the probe,
  // and the host in its target, build-box, gives the question its name.
  Canvas c;
  stage_of(c.hub).state().set(machines::terminal_hub::hub_state::Connected{});
  stage_of(c.hub).remote_hub().store(true);
  stage_of(c.hub).remote().set(machines::terminal_hub::RemoteServed{
      .target = machines::terminal_hub::remote_target::Ssh{"build-box", std::nullopt, "~/.korvale/bin/korvaled"}});
  // The link banner's name for the canvas's own host reaches its hub too.
  for (const std::optional<std::string>& machine : {std::optional<std::string>(), std::optional<std::string>("build-box")}) {
    // No return value here is not a refusal: the question checked below is open already.
    EXPECT_FALSE(c.view->service_restart().ask_service_restart(machine)) << "no probe runs";
    EXPECT_FALSE(c.view->service_restart().probe_in_flight());
    ASSERT_TRUE(c.view->pending().question());
    EXPECT_EQ(c.view->pending().question()->title, "Restart the terminal service on build-box?");
    EXPECT_EQ(c.view->pending().question()->detail,
              "This ends Korvale's terminal service on build-box and starts a new one. Every agent and terminal "
              "running in it stops, and anything not saved in them is lost. Canvases start their terminals again "
              "afterwards.");
    // Empties the receiver in each pass too, so the one job expected after accepting belongs to
    // that pass.
    EXPECT_TRUE(c.drain().empty()) << "nothing restarts before the user accepts";
    c.view->pending().resolve(true);
    EXPECT_TRUE(c.hub.restarting());
    const auto jobs = c.drain();
    ASSERT_EQ(jobs.size(), 1u);
    const auto* restart = std::get_if<hub_job::Restart>(&jobs[0]);
    ASSERT_NE(restart, nullptr) << "restarted through its connection, not ended from outside";
    EXPECT_TRUE(restart->force) << "its terminals stop with it";
    // No worker clears the flag here. Left up, it would turn the second pass into the refusal for
    // a restart under way.
    stage_of(c.hub).restarting().store(false);
  }
}

// Each press that does nothing says why.
TEST(ServiceRestart, EachRefusalSaysWhy) {
  // One press that must be refused: how to stage the canvas first, which machine the press names,
  // and the notice it must leave. No machine means the canvas's own hub.
  struct Case {
    const char* what;
    // Gets the whole canvas, since a case may need an earlier press as well as hub state. A fatal
    // check inside it returns from the stage only, and the case goes on.
    std::function<void(Canvas&)> stage;
    std::optional<std::string> machine;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"a machine without a hub", [](Canvas&) {}, "elsewhere",
       "Korvale has no link to elsewhere now, so it can't restart the terminal service there. Attach elsewhere "
       "again, or wait until it is connected."},
      {"a restart under way", [](Canvas& c) { stage_of(c.hub).restarting().store(true); }, std::nullopt,
       "The terminal service is restarting already."},
      {"a machine another desktop drives",
       [](Canvas& c) {
         // A connected hub alone would open the question at once, so the refusal here is due to
         // read_only.
         stage_of(c.hub).state().set(machines::terminal_hub::hub_state::Connected{});
         stage_of(c.hub).read_only().store(true);
       },
       std::nullopt, "Another desktop drives this computer: take this computer over first, then restart its terminal service."},
      {"a probe under way",
       [](Canvas& c) { ASSERT_TRUE(c.view->service_restart().ask_service_restart(std::nullopt)); }, std::nullopt,
       "Korvale is still looking for the terminal service; it asks once it knows."},
  };
  for (const Case& k : cases) {
    // A new canvas for each case, so that no flag, probe or notice of one case can explain the
    // result of the next.
    Canvas c;
    k.stage(c);
    // For the probe case this is the second press; the stage made the first.
    EXPECT_FALSE(c.view->service_restart().ask_service_restart(k.machine)) << k.what;
    // Needed besides the check above, because a choice that opens the question at once returns no
    // probe either.
    EXPECT_FALSE(c.view->pending().question()) << k.what;
    EXPECT_EQ(c.view->notice().text(), k.notice) << k.what;
    EXPECT_TRUE(c.drain().empty()) << k.what;
  }
}

// The same hub state feeds two readers: banner() for the canvas and down() for the palette. Both
// must change with it without any call that tells the view.
TEST(ServiceRestart, TheBannerAndThePaletteFollowTheHub) {
  Canvas c;
  EXPECT_FALSE(c.view->service_restart().banner()) << "connected, no restart: no banner";
  EXPECT_FALSE(c.view->service_restart().down());

  stage_of(c.hub).local_service().set(machines::terminal_hub::service_probe::NotAnswering{7});
  // Reason and seconds go into the label as they are: "It didn't answer" and 4 end it with "It
  // didn't answer · next try in 4 s".
  stage_of(c.hub).retry().set(machines::terminal_hub::RetryWait{"It didn't answer", 4});
  auto banner = c.view->service_restart().banner();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->id, "service-busy-banner");
  EXPECT_EQ(banner->label, "Korvale's terminal service isn't answering. It didn't answer · next try in 4 s");
  // A value is present while the service is silent; during a restart, below, there must be none.
  EXPECT_EQ(c.view->service_restart().down(), "");

  // The silent service and its retry are still set, so this shows that a restart takes precedence
  // over them.
  stage_of(c.hub).restarting().store(true);
  banner = c.view->service_restart().banner();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->title, "Restarting the terminal service…");
  // No button may offer a restart during a restart.
  EXPECT_TRUE(banner->buttons.empty());
  EXPECT_FALSE(c.view->service_restart().down()) << "no second restart while one runs";
}

// A hub on its way to a remote machine: the link banner says how far it
// got, and goes once the hub is connected again.
TEST(ServiceRestart, TheLinkBannerFollowsTheRemoteHubsLink) {
  Canvas c;
  stage_of(c.hub).remote_hub().store(true);
  // A link state, the full label it must give, and whether the banner offers to reconnect at once.
  struct Case {
    machines::terminal_hub::RemoteLink link;
    std::string label;
    bool reconnect_now;
  };
  // The first attempt with no error reads as connecting. In the second case the 3 becomes "attempt
  // 3", the error follows, and the 8 becomes "next try in 8 s".
  const std::vector<Case> cases = {
      {{"build-box", std::nullopt, 0, 1, false}, "Connecting to build-box…", false},
      {{"build-box", "ssh: no route", 8, 3, true},
       "Reconnecting to build-box · attempt 3. ssh: no route · next try in 8 s",
       true},
  };
  for (const Case& k : cases) {
    // Both links are set on the same canvas, so the second label must replace the first.
    stage_of(c.hub).remote_link().set(k.link);
    const auto banner = c.view->service_restart().banner();
    ASSERT_TRUE(banner) << k.label;
    EXPECT_EQ(banner->id, "reconnect-banner");
    EXPECT_EQ(banner->label, k.label);
    // Looks for the button by id among whatever others the banner has.
    EXPECT_EQ(std::ranges::any_of(banner->buttons, [](const auto& b) { return b.id == "reconnect-now"; }),
              k.reconnect_now)
        << k.label;
  }
  // The hub still counts as remote; the missing link alone takes the banner away.
  stage_of(c.hub).remote_link().set(std::nullopt);
  EXPECT_FALSE(c.view->service_restart().banner());
}

// A machine the canvas runs terminals on that another desktop took over
// turns the canvas read-only at once, with the banner the machines page
// promises; its Take over takes that machine back, not this computer's
// service. A machine the canvas runs nothing on changes nothing.
TEST(ServiceRestart, AMachineAnotherDesktopDrivesShowsTheReadOnlyBannerAndItsTakeOverTakesThatMachine) {
  // Three hubs: the canvas's own, lab with a terminal of the canvas on it, and spare, which is
  // attached but runs nothing for it.
  test_support::TempDir temp;
  auto home = korvale_desktop::testing::QuietHub::make();
  stage_of(home.hub).state().set(machines::terminal_hub::hub_state::Connected{});
  auto lab = korvale_desktop::testing::QuietHub::make();
  auto spare = korvale_desktop::testing::QuietHub::make();
  for (auto* machine : {&lab, &spare}) {
    stage_of(machine->hub).remote_hub().store(true);
    // Starts lowered, so a raised flag at the end can only come from pressing the button.
    stage_of(machine->hub).take_over().store(false);
    stage_of(machine->hub).state().set(machines::terminal_hub::hub_state::Connected{});
  }
  model::WorkspaceDocument document;
  for (const char* key : {"lab", "spare"}) {
    model::HostBinding binding;
    // The key ties the binding, the node's host and the machine slot together. The banner shows it
    // too: "lab", not the alias "lab.example".
    binding.key = key;
    binding.ssh.host_alias = std::string(key) + ".example";
    binding.project_root = "/srv/app";
    document.hosts.push_back(std::move(binding));
  }
  model::StoredNode shell;
  shell.id = model::NodeId{1};
  shell.kind = model::NodeKind::Terminal;
  shell.title = "shell";
  shell.width = 480;
  shell.height = 440;
  // The only thing that sets lab apart from spare: the canvas's one terminal runs there.
  shell.host = "lab";
  document.nodes = {shell};
  auto view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false},
                                 korvale_desktop::testing::main_canvas_entry("S"), ViewDeps{.hub = home.hub});
  // Gives each host key its hub; the view was created with the home hub only.
  view->machines().set({{"lab", MachineSlot{.hub = lab.hub}}, {"spare", MachineSlot{.hub = spare.hub}}});
  (void)lab.drain();
  (void)spare.drain();
  (void)home.drain();
  EXPECT_FALSE(view->service_restart().banner());

  stage_of(spare.hub).read_only().store(true);
  EXPECT_FALSE(view->service_restart().banner()) << "no terminal of the canvas runs there";

  stage_of(lab.hub).read_only().store(true);
  auto banner = view->service_restart().banner();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->id, "read-only-banner");
  EXPECT_EQ(banner->label, "Read-only · another desktop is driving lab");
  // Fatal, because the checks below index the first button.
  ASSERT_EQ(banner->buttons.size(), 1u);
  EXPECT_EQ(banner->buttons[0].id, "take-over");
  // The button carries its machine, and the press below hands it back; that is how the request
  // finds lab's hub.
  EXPECT_EQ(banner->buttons[0].machine, "lab");

  // Only the wording changes: the canvas is still read-only, but the driver no longer answers.
  stage_of(lab.hub).driver_silent().store(true);
  EXPECT_EQ(view->service_restart().banner()->label,
            "Read-only · the desktop driving lab stopped answering; take over to go on");

  view->service_restart().banner_pressed(surface::BannerAction::TakeOver, banner->buttons[0].machine);
  EXPECT_TRUE(stage_of(lab.hub).take_over().load());
  const auto asked = lab.drain();
  EXPECT_TRUE(std::ranges::any_of(asked, [](const auto& job) { return std::holds_alternative<hub_job::TakeOver>(job); }));
  // The home hub must get no such job, or the press would take over this computer's service
  // instead.
  EXPECT_FALSE(std::ranges::any_of(home.drain(),
                                   [](const auto& job) { return std::holds_alternative<hub_job::TakeOver>(job); }));
  EXPECT_FALSE(stage_of(spare.hub).take_over().load());

  // driver_silent stays raised on lab, so lowering read_only is enough to end the banner.
  stage_of(lab.hub).read_only().store(false);
  stage_of(spare.hub).read_only().store(false);
  EXPECT_FALSE(view->service_restart().banner()) << "driving the machine again";
}

// The question guards a running program. Without one, or for an id that names no node, a request
// must not open it.
TEST(AgentRestart, NothingRunningRestartsAtOnce) {
  Canvas c;
  c.view->apply({app_core::command::AddNode{"Shell", {0, 0, 480, 440}, model::NodeKind::Terminal}});
  const auto id = c.view->document().nodes.at(0).id;
  c.drain();
  c.view->pending().request_restart(id);
  EXPECT_FALSE(c.view->pending().question()) << "its terminal does not run: no question";
  // The document has one node and 999 is not its id; the request must pass without a question.
  c.view->pending().request_restart(model::NodeId{999});
  EXPECT_FALSE(c.view->pending().question());
}

// Only a terminal recorded as running makes request_restart ask, so the test writes that record
// before the request.
TEST(AgentRestart, ARunningTerminalAsksFirstAndAcceptingRestartsIt) {
  Canvas c;
  c.view->apply({app_core::command::AddNode{"Helper", {0, 0, 480, 440}, model::NodeKind::Terminal}});
  const auto id = c.view->document().nodes.at(0).id;
  // Its terminal runs on the host, as the hub's worker would record it.
  stage_of(c.hub).views().with([&](auto& views) {
    // Keyed by the node's peer id, under which the view looks its terminal up; replaces any record
    // already there.
    views.insert_or_assign(c.view->peer_id(id),
                           machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, 7, 80, 24));
  });
  // Checks the staging first: if the view did not see the terminal running, the missing question
  // would point to the wrong cause.
  ASSERT_TRUE(c.view->agents().running(id));
  // Adding the node may have queued jobs of its own; they must not count as the restart.
  c.drain();
  c.view->pending().request_restart(id);
  ASSERT_TRUE(c.view->pending().question());
  EXPECT_EQ(c.view->pending().question()->title, "Restart Helper?");
  EXPECT_EQ(c.view->pending().question()->detail,
            "The program running in it will be stopped and started again with its current settings.");
  EXPECT_EQ(c.view->pending().question()->accept_label, "Restart");
  EXPECT_TRUE(c.drain().empty()) << "nothing restarts before the user accepts";
  c.view->pending().resolve(true);
  EXPECT_FALSE(c.view->pending().question());
  bool replaced = false;
  // Accepts a Replace anywhere among the jobs, since others may come with it.
  for (const auto& job : c.drain()) replaced = replaced || std::holds_alternative<hub_job::Replace>(job);
  EXPECT_TRUE(replaced) << "the terminal was not started again";
}

}  // namespace
}  // namespace korvale_desktop::canvas
