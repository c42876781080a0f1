// The canvas view's git sync with real git: a home checkout and attached
// machines whose checkouts are folders on this computer, checked through a
// stand-in host service (the real korvaled on a data folder of its own),
// synced by the stamps and audited; and the answers to agents' git_sync
// intents.
#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "layers/git.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace hub_job = machines::terminal_hub::job;
namespace out = host_wire::canvas::outcome;
using namespace std::chrono_literals;
using machines::git::Line;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;
using test_support::wait_until;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

// The test's own git: no user configuration is read (the runner's fixed
// environment), an identity of its own for commits.
std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
  layers::git::Git runner(dir);
  runner.timeout = 60s;
  args.insert(args.begin(), {"-c", "user.name=Test", "-c", "user.email=test@example.invalid"});
  auto done = runner.run(args);
  EXPECT_TRUE(done) << done.error().text();
  return done.value_or("");
}

void commit(const std::filesystem::path& repo, const std::string& file) {
  test_support::write_file(repo / file, file + "\n");
  git(repo, {"add", file});
  git(repo, {"commit", "-q", "-m", file});
}

void init(const std::filesystem::path& repo, const std::string& first_file) {
  std::filesystem::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  commit(repo, first_file);
}

model::HostBinding binding(std::string key, const std::filesystem::path& root) {
  model::HostBinding b;
  b.key = std::move(key);
  b.ssh.host_alias = b.key + ".example";
  b.project_root = root.string();
  return b;
}

// A hub whose jobs the test reads: the home hub through which intents come
// and are answered.
struct PlayedHub {
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  static PlayedHub make() {
    auto [hub, jobs] = TerminalHub::inner("/nonexistent-state", "desk-test", {});
    stage_of(hub).state().set(machines::terminal_hub::hub_state::Connected{});
    return PlayedHub{std::move(hub), std::move(jobs)};
  }
  // The answer to the intent, once one of the next jobs carries it.
  std::optional<host_wire::canvas::IntentOutcome> answer(const std::string& id, std::chrono::milliseconds limit = 0ms) {
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(limit, &status)) {
      if (auto* answer = std::get_if<hub_job::IntentAnswer>(&*job); answer && answer->id == id) return answer->outcome;
    }
    return std::nullopt;
  }
};

std::string shown(const std::vector<Line>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.text + " [" + line.machine.value_or("-") + "]\n";
  return text;
}

struct Recorded {
  std::vector<audit::Action> audits;
  int redraws = 0;
};

std::shared_ptr<CanvasView> view_of(const TempDir& temp, model::WorkspaceDocument document, const TerminalHub& home,
                                    Recorded& recorded) {
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  const auto entry = korvale_desktop::testing::main_canvas_entry("S");
  return CanvasView::create(
      std::move(opened), entry,
      ViewDeps{.hub = home,
               .redraw = [&recorded] { ++recorded.redraws; },
               .audit = [&recorded](audit::Action a) { recorded.audits.push_back(std::move(a)); }});
}

TEST(CanvasGitView, MachinesSharingHistoryAreSyncedTheOthersSayWhyNotAndFinishedRunsAreAudited) {
  TempDir temp;
  // The service reaches the folders under HOME, which keeps the user's
  // own git configuration out too.
  const auto folders = temp / "home";
  std::filesystem::create_directories(folders);
  test_support::ScopedEnv home_dir("HOME", folders.string());
  const auto project = folders / "project";
  init(project, "a.txt");
  const auto lab = folders / "lab";
  git(folders, {"clone", "-q", project.string(), lab.string()});
  git(lab, {"checkout", "-q", "-b", "fix"});
  commit(lab, "b.txt");
  init(folders / "other", "c.txt");
  std::filesystem::create_directories(folders / "plain");

  // The machines' host service: a second korvaled on this computer.
  host_client::testing::LocalServiceFixture service{temp / "stand-in"};
  testing::StartedHub stand_in(service.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram});
  ASSERT_TRUE(wait_until([&] { return stand_in->state().connected(); }, 60s));

  auto home = PlayedHub::make();
  Recorded recorded;
  model::WorkspaceDocument document;
  document.workspace.project_root = project.string();
  document.hosts = {binding("lab", lab), binding("other", folders / "other"), binding("plain", folders / "plain")};
  auto view = view_of(temp, document, home.hub, recorded);
  const host_wire::relay::MachineTarget target =
      host_wire::relay::target::StandIn{kProgram.string(), service.data_dir().string()};
  view->machines().set(machine_slots(view->document(), {}, [&](const model::HostBinding&) {
    return MachineAccess{target, stand_in.hub, {}};
  }));
  ASSERT_TRUE(view->machines().git());

  const std::vector<Line> checked = {
      {"Git with lab: synced when a task or result crosses", "lab"},
      {"Git sync with other is off: its project is another repository (agents still message)", std::nullopt},
      {"Git sync with plain is off: the project is not a git repository on both machines", std::nullopt},
  };
  ASSERT_TRUE(wait_until(
      [&] {
        view->machines().git_tick(Clock::now());
        return view->machines().git_lines() == checked;
      },
      60s))
      << shown(view->machines().git_lines());
  EXPECT_GT(recorded.redraws, 0);
  const int redraws = recorded.redraws;
  view->machines().git_tick(Clock::now());
  EXPECT_EQ(recorded.redraws, redraws) << "unchanged lines redraw nothing";
  EXPECT_TRUE(recorded.audits.empty());

  // An agent asks for a sync of every machine.
  view->machines().git_ask(home.hub, "i1", std::nullopt, std::nullopt);
  std::optional<host_wire::canvas::IntentOutcome> answer;
  ASSERT_TRUE(wait_until(
      [&] {
        view->machines().git_tick(Clock::now());
        answer = home.answer("i1");
        return answer.has_value();
      },
      60s));
  const std::string here = git(project, {"rev-parse", "--short", "main"});
  const std::string there = git(lab, {"rev-parse", "fix"}).substr(0, 7);
  const std::string lab_line = "Git with lab: synced; lab is on fix at " + there +
                               " (here: korvale-lab/fix); the home machine is on main at " + here +
                               " (on lab: korvale-local/main)";
  EXPECT_EQ(*answer, host_wire::canvas::IntentOutcome(out::Synced{{checked[1].text, checked[2].text, lab_line}}));
  view->machines().git_tick(Clock::now());
  EXPECT_EQ(recorded.audits, (std::vector<audit::Action>{audit::Action::git_sync("S:main", "lab", "both", true)}));
  EXPECT_EQ(view->machines().git_lines(), (std::vector<Line>{{lab_line, "lab"}, checked[1], checked[2]}));

  // The refs went only where git sync writes.
  EXPECT_EQ(git(project, {"for-each-ref", "--format=%(refname)", "refs/remotes"}),
            "refs/remotes/korvale-lab/fix\nrefs/remotes/korvale-lab/main");
  EXPECT_EQ(git(lab, {"for-each-ref", "--format=%(refname)", "refs/remotes/korvale-local"}),
            "refs/remotes/korvale-local/main");
  EXPECT_EQ(git(folders / "other", {"for-each-ref", "--format=%(refname)", "refs/remotes"}), "");

  // The same run is audited once.
  view->machines().git_tick(Clock::now());
  EXPECT_EQ(recorded.audits.size(), 1u);
}

// The intents that get no sync: a canvas on one machine, a machine that is
// not on the canvas, one whose sync is off, one still unchecked; and the
// intents that come through a machine's own hub.
TEST(CanvasGitView, IntentsThatStartNoSyncAreAnsweredAtOnce) {
  TempDir temp;
  auto home = PlayedHub::make();
  auto lab_hub = PlayedHub::make();
  Recorded recorded;
  model::WorkspaceDocument document;
  document.workspace.project_root = temp.path().string();

  auto alone = view_of(temp, document, home.hub, recorded);
  alone->machines().git_ask(home.hub, "one", "lab", std::nullopt);
  EXPECT_EQ(home.answer("one"),
            host_wire::canvas::IntentOutcome(out::Refused{"this canvas is on one machine: there is nothing to sync"}));

  document.hosts = {binding("lab", "/srv/lab"), binding("box", "/srv/box")};
  auto view = view_of(temp, document, home.hub, recorded);
  view->machines().set(machine_slots(view->document(), {}, [&](const model::HostBinding& b) {
    return b.key == "lab" ? MachineAccess{std::nullopt, lab_hub.hub, {}} : MachineAccess{};
  }));

  view->machines().git_ask(home.hub, "far", "far", std::nullopt);
  EXPECT_EQ(home.answer("far"),
            host_wire::canvas::IntentOutcome(out::Refused{"no machine far on this canvas; its machines: box, lab"}));

  // Unchecked machines cannot start a sync yet.
  view->machines().git_ask(home.hub, "all", std::nullopt, std::nullopt);
  EXPECT_EQ(home.answer("all"), host_wire::canvas::IntentOutcome(
                                    out::Synced{{"box: still checking its repository; try again in a moment",
                                                 "lab: still checking its repository; try again in a moment"}}));

  // lab's check fails: its intent gets the off text.
  view->machines().git_tick(Clock::now());
  sys::RecvStatus status{};
  auto job = lab_hub.jobs.recv_for(10s, &status);
  ASSERT_TRUE(job);
  auto* files = std::get_if<hub_job::Files>(&*job);
  ASSERT_TRUE(files);
  (void)files->reply.send(host_wire::files::reply::Refused{"/srv/lab: No such file or directory"});
  ASSERT_TRUE(wait_until([&] { return view->machines().git()->check_of("lab").has_value(); }));

  // An intent from lab's own hub syncs lab, the machine it came from; any
  // other intent from there is refused.
  const host_wire::bridge::LayerKey layer{"S", "main", "base"};
  stage_of(lab_hub.hub).intents().with([&](auto& queue) {
    queue.push_back({"from-lab", layer, 3, host_wire::canvas::intent::GitSync{}});
    queue.push_back({"note", layer, 3, host_wire::canvas::intent::NoteCreate{"n", std::nullopt}});
  });
  view->apply_intents();
  EXPECT_EQ(
      lab_hub.answer("from-lab", 1s),
      host_wire::canvas::IntentOutcome(out::Synced{{"Git sync with lab is off: /srv/lab: No such file or directory"}}));
  EXPECT_EQ(lab_hub.answer("note", 1s),
            host_wire::canvas::IntentOutcome(
                out::Refused{"agents on lab can't change the canvas yet: ask an Orchestrator on the home machine"}));
  EXPECT_TRUE(recorded.audits.empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
