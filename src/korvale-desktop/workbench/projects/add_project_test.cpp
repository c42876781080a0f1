// Adding a project from a workbench in a headless window: the folder
// chooser's answer, and the folder browser's requests, answers and sheet
// (with a hub whose jobs the test takes and answers itself).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace hub_job = machines::terminal_hub::job;
using host_wire::directory::Entry;
using host_wire::directory::Listed;

// A workbench opened at construction, with the two things these tests need: a way to queue the
// chooser's answers and a way to read the registry back from disk.
struct ProjectRig : testing::WorkbenchRig {
  ProjectRig() { open(); }
  // Reads the file and not the registry in memory. The flush comes first because saves go through
  // a writer, and a load before it could see the old content.
  model::registry::WorkspaceGroupDocument saved_registry() {
    EXPECT_TRUE(writer->flush(5s));
    return model::registry::RegistryFile::load(dir.path()).document;
  }
  // Must be called before the chooser is asked, since the answer is taken from this queue.
  void answer(std::optional<std::vector<fs::path>> paths) { t.platform().path_answers.push_back(std::move(paths)); }
};

TEST(AddProject, AChosenFolderBecomesAWorkspaceWhoseMainCanvasOpens) {
  ProjectRig rig;
  const fs::path api = rig.dir / "src" / "api";
  fs::create_directories(api);
  ASSERT_EQ(rig.bench().registry().virtual_workspaces.size(), 1u);
  // Two folders are answered although one was asked for. The first is used: the new workspace is
  // called "api", not "src".
  rig.answer(std::vector<fs::path>{api, rig.dir / "src"});
  // Where the end-to-end test clicks: 82 pixels above the status bar (the
  // remote project and attach buttons, 28 high and 2 apart, and the foot's
  // padding below it).
  const auto button = rig.window->find("#add-project");
  ASSERT_TRUE(button);
  // Counted up from the window's bottom edge. The last 14 is half of the button's own height of
  // 28, so the point lies in its middle.
  const float y = 900 - kStatusBarHeight - 8 - 28 - 2 - 28 - 2 - 14;
  EXPECT_TRUE(button->bounds.contains({100, y})) << button->bounds.origin.y << "+" << button->bounds.size.height;
  rig.window->click({100, y});
  // The chooser's answer is posted to the foreground and not handled inside the click, so the
  // workspace exists only after this.
  rig.t.run_until_parked();

  ASSERT_EQ(rig.t.platform().prompts.size(), 1u);
  const gui::PathPromptOptions& asked = rig.t.platform().prompts[0];
  EXPECT_FALSE(asked.files);
  EXPECT_TRUE(asked.directories);
  EXPECT_FALSE(asked.multiple);
  EXPECT_EQ(asked.prompt, "Use this folder");

  const auto& workspaces = rig.bench().registry().virtual_workspaces;
  ASSERT_EQ(workspaces.size(), 2u);
  const auto& added = workspaces[1];
  EXPECT_EQ(added.name, "api");
  // A new workspace sorts directly after the one that was there.
  EXPECT_EQ(added.order, workspaces[0].order + 1);
  ASSERT_EQ(added.canvases.size(), 1u);
  EXPECT_EQ(added.canvases[0].id, "main");
  EXPECT_EQ(added.canvases[0].project_root, api.string());
  ASSERT_TRUE(rig.bench().active());
  EXPECT_EQ(*rig.bench().active(), (CanvasRef{added.id, "main"}));
  ASSERT_TRUE(rig.bench().canvas_view());
  EXPECT_EQ(rig.bench().canvas_view()->name(), "api");

  // The same workspace must also have reached the file, under the same id.
  const auto saved = rig.saved_registry();
  ASSERT_EQ(saved.virtual_workspaces.size(), 2u);
  EXPECT_EQ(saved.virtual_workspaces[1].id, added.id);
  EXPECT_EQ(saved.virtual_workspaces[1].canvases[0].project_root, api.string());
}

// The welcome card is a second way in to the same chooser. This checks the outcome only; the
// options asked for are covered above.
TEST(AddProject, TheWelcomeCardsButtonAsksTheChooserToo) {
  ProjectRig rig;
  const fs::path web = rig.dir / "web";
  fs::create_directories(web);
  rig.answer(std::vector<fs::path>{web});
  ASSERT_TRUE(rig.window->find("#welcome-open"));
  rig.window->click("#welcome-open");
  rig.t.run_until_parked();
  ASSERT_EQ(rig.bench().registry().virtual_workspaces.size(), 2u);
  EXPECT_EQ(rig.bench().registry().virtual_workspaces[1].name, "web");
  EXPECT_EQ(rig.bench().active()->workspace, rig.bench().registry().virtual_workspaces[1].id);
}

TEST(AddProject, CancellingOrARefusedNameAddsNothing) {
  // A cancelled chooser and an empty list of folders both leave no notice. The root folder has no
  // last part to make a name from, so the name comes out empty. The last case is 65 characters
  // long, one over the limit of 64.
  const struct {
    std::optional<std::vector<fs::path>> answer;
    std::optional<std::string> notice;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {std::vector<fs::path>{}, std::nullopt},
      {std::vector<fs::path>{"/"}, "Name cannot be empty"},
      {std::vector<fs::path>{"/data/" + std::string(65, 'x')}, "Name must be 64 characters or fewer"},
  };
  // Each case gets a workbench of its own, so a notice or workspace from one can't show up in the
  // next.
  for (const auto& c : cases) {
    ProjectRig rig;
    const auto before = rig.bench().registry();
    const auto active = rig.bench().active();
    // Lets the writes of opening the workbench finish, so that the file read next is a settled one
    // to compare with.
    ASSERT_TRUE(rig.writer->flush(5s));
    const std::string file_before = test_support::read_text(rig.dir / "workspace-groups.json");
    rig.answer(c.answer);
    rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project(cx); });
    EXPECT_EQ(rig.bench().registry(), before);
    EXPECT_EQ(rig.bench().active(), active);
    EXPECT_EQ(rig.bench().notice(), c.notice);
    // Flushed again before the comparison, otherwise a save made by mistake could still be on its
    // way and go unseen.
    EXPECT_TRUE(rig.writer->flush(5s));
    EXPECT_EQ(test_support::read_text(rig.dir / "workspace-groups.json"), file_before);
    if (c.notice) {
      ASSERT_TRUE(rig.window->find("#status-message"));
      EXPECT_EQ(rig.window->find("#status-bar")->name, *c.notice);
    }
  }
}

// A browse over a hub whose jobs a thread of the test serves: each listing
// request takes the next scripted answer (none left: the request is
// dropped unanswered, as a hub between connections drops it, or, with
// `hold`, kept unanswered, as a hub still connecting keeps it).
struct BrowseRig : ProjectRig {
  using Answer = std::optional<machines::terminal_hub::Outcome<Listed>>;
  // The hub under test and the receiving end of its jobs. No machine is behind it: the thread
  // below plays that part.
  std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made =
      machines::terminal_hub::TerminalHub::inner(dir.path(), "desk-test", [] {});
  machines::terminal_hub::TerminalHub& hub = made.first;
  // Guards the answers, the log and the held requests, which the server thread and the test both
  // touch.
  std::mutex mu;
  std::deque<Answer> answers;
  std::vector<std::string> log;  // "list {path}>{enter}" or "retry"
  bool hold = false;
  std::vector<hub_job::Browse> held;
  std::atomic<bool> done{false};
  // Declared after everything it uses. Members are built in order, so the thread starts only when
  // the rest is ready.
  std::thread server{[this] {
    while (!done) {
      sys::RecvStatus status{};
      // The short wait lets the loop look at done again even when no job comes.
      auto job = made.second.recv_for(20ms, &status);
      if (!job) continue;
      std::lock_guard lock(mu);
      if (std::holds_alternative<hub_job::Retry>(*job)) log.push_back("retry");
      auto* request = std::get_if<hub_job::Browse>(&*job);
      if (!request) continue;
      // A missing part is written as "-". The first listing of a browse, with neither path nor
      // sub-folder, is therefore "list ->-".
      log.push_back("list " + request->path.value_or("-") + ">" + request->enter.value_or("-"));
      // A scripted answer goes before hold: a request is kept only when the queue is empty. One
      // that isn't kept is destroyed with the job, which closes its channel unanswered.
      if (answers.empty()) {
        if (hold) held.push_back(std::move(*request));
        continue;
      }
      Answer next = std::move(answers.front());
      answers.pop_front();
      // A scripted nullopt sends nothing, so the request is dropped even though it used up an
      // entry of the queue.
      if (next) (void)request->reply.send(std::move(*next));
    }
  }};
  // The thread must be joined before the members go: it uses them, and destroying a joinable
  // std::thread ends the program.
  ~BrowseRig() {
    done = true;
    server.join();
  }

  // Adds to what is left of the earlier answers, so they are given in the order they were
  // scripted.
  void script(std::vector<Answer> next) {
    std::lock_guard lock(mu);
    for (auto& a : next) answers.push_back(std::move(a));
  }
  // Answers the held requests (none: drops them unanswered).
  void release(const Answer& answer) {
    std::lock_guard lock(mu);
    for (auto& request : held) {
      if (answer) (void)request.reply.send(*answer);
    }
    held.clear();
  }
  // Lets a test wait until the server thread has really taken a request.
  std::size_t held_count() {
    std::lock_guard lock(mu);
    return held.size();
  }
  // Reading empties the log, so each call tells only what was asked since the one before.
  std::vector<std::string> asked() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }
  // Runs fn in an update of the workbench, without letting the background
  // work run yet.
  template <typename Fn>
  void now(Fn fn) {
    wb.update(t.app(), [&](Workbench& w, gui::Cx<Workbench>& cx) { fn(w, cx); });
  }
  // Leaves the request under way: the caller decides when the background work runs, and can act on
  // the browse before its answer lands.
  void begin(std::string host) {
    now([&](Workbench& w, gui::Cx<Workbench>& cx) {
      w.projects().begin_browse(app_core::registry_ops::RemoteSpec{.host = std::move(host)}, hub, cx);
    });
  }
};

using Strings = std::vector<std::string>;

// The last part of the directory gives the button its "Open u", and the parent is what makes the
// row for going up appear.
Listed home_listing() {
  return Listed{.directory = "/home/u", .parent = "/home", .entries = {Entry{"src", false}, Entry{".config", true}}};
}

TEST(FolderBrowse, OneRequestAtATimeItsListingShownAndFolderRowsListDeeper) {
  BrowseRig rig;
  rig.script({home_listing()});
  rig.begin("wsl:Ubuntu");
  // The flag is set inside browse_to itself, before any background work, which is what makes the
  // next call count as a second request.
  EXPECT_TRUE(rig.bench().projects().browse()->loading);
  rig.now([](Workbench& w, gui::Cx<Workbench>& cx) { w.projects().browse_to("/elsewhere", std::nullopt, cx); });
  rig.t.run_until_parked();
  EXPECT_EQ(rig.asked(), (Strings{"list ->-"})) << "a second request while one is under way is dropped";

  auto& w = *rig.window;
  ASSERT_TRUE(w.find("#browse-sheet"));
  // The "wsl:" of the host is left out of the title.
  EXPECT_EQ(w.find("#browse-sheet")->name, "Choose a folder on Ubuntu");
  EXPECT_FALSE(w.find("#browse-status"));
  EXPECT_FALSE(w.find("#browse-retry"));
  ASSERT_TRUE(w.find("#browse-up"));
  EXPECT_EQ(w.find("#browse-up")->name, "Up one folder");
  EXPECT_EQ(w.find("#browse-entry-0")->name, "Folder src");
  EXPECT_EQ(w.find("#browse-entry-1")->name, "Folder .config");
  EXPECT_EQ(w.find("#browse-open")->name, "Open u (Enter)");
  EXPECT_FALSE(rig.bench().projects().browse()->loading);

  rig.script({Listed{.directory = "/home/u/src", .parent = "/home/u"}});
  w.click("#browse-entry-0");
  // A row sends the listed folder and its own name as two parts. The host joins them, not the
  // window.
  EXPECT_EQ(rig.asked(), (Strings{"list /home/u>src"}));
  EXPECT_EQ(w.find("#browse-open")->name, "Open src (Enter)");
  EXPECT_FALSE(w.find("#browse-entry-0"));

  rig.script({home_listing()});
  w.click("#browse-up");
  // Going up asks for the listing's parent as a whole path, with no sub-folder.
  EXPECT_EQ(rig.asked(), (Strings{"list /home/u>-"}));
  EXPECT_EQ(w.find("#browse-open")->name, "Open u (Enter)");
}

TEST(FolderBrowse, AFailureKeepsTheListingAndTryAgainRepeatsIt) {
  BrowseRig rig;
  // The first listing succeeds and the second request is dropped.
  rig.script({home_listing(), std::nullopt});
  rig.begin("build");
  rig.t.run_until_parked();
  auto& w = *rig.window;
  w.click("#browse-entry-0");  // dropped by the hub: its channel closes unanswered
  EXPECT_EQ(rig.asked(), (Strings{"list ->-", "list /home/u>src"}));
  ASSERT_TRUE(w.find("#browse-status"));
  // A closed channel carries no reason, so browse_to puts its own text in place of one.
  EXPECT_EQ(w.find("#browse-status")->name, "the host is not connected");
  EXPECT_EQ(w.find("#browse-open")->name, "Open u (Enter)") << "the old listing stays";
  EXPECT_TRUE(w.find("#browse-entry-1"));
  ASSERT_TRUE(w.find("#browse-retry"));
  EXPECT_FALSE(rig.bench().projects().browse()->loading);

  rig.script({std::unexpected(std::string("outside the folders this host allows"))});
  w.click("#browse-retry");
  // The retry repeats the folder still shown, /home/u, and not the sub-folder that failed.
  EXPECT_EQ(rig.asked(), (Strings{"retry", "list /home/u>-"})) << "the hub is hurried, then the shown folder asked";
  // This time the host did answer, with a refusal, and its own words are shown.
  EXPECT_EQ(w.find("#browse-status")->name, "outside the folders this host allows");

  rig.script({home_listing()});
  w.click("#browse-retry");
  // browse_to clears the error when a request starts, and a listing sets none, so the line and its
  // button both go.
  EXPECT_FALSE(w.find("#browse-status"));
  EXPECT_FALSE(w.find("#browse-retry"));
}

// While the first listing waits on a machine still being reached, the
// sheet's line follows the hub's link as it changes; a failure afterwards
// names the link's last failure after the browse's own error.
TEST(FolderBrowse, TheLineFollowsTheMachinesLinkWhileTheFirstListingWaits) {
  BrowseRig rig;
  // Set before the browse begins, so the first request is kept and not dropped.
  rig.hold = true;
  rig.begin("ana@box");
  // Without this wait the release further down could find nothing held, and the request would then
  // stay unanswered.
  ASSERT_TRUE(test_support::wait_until([&] { return rig.held_count() == 1; }, 30s));
  // Frames are drawn without running the background work, whose wait for
  // the held answer would otherwise stand in the way.
  rig.window->window().draw();
  auto& w = *rig.window;
  using machines::terminal_hub::RemoteLink;
  struct Case {
    const char* name;
    std::optional<RemoteLink> link;
    std::string line;
  };
  // The attempt is named once it tells something. A first attempt still running has no number; the
  // same attempt after it failed reads "attempt 1", and a third is numbered even without an error.
  // A link that stood before says "Reconnecting".
  const Case cases[] = {
      {"not a remote hub", std::nullopt, "Reading ana@box…"},
      {"first attempt", RemoteLink{.host = "ana@box", .attempt = 1}, "Connecting to ana@box…"},
      {"first attempt failed",
       RemoteLink{.host = "ana@box", .error = "Connection refused", .retry_secs = 2, .attempt = 1},
       "Connecting to ana@box · attempt 1"},
      {"third attempt", RemoteLink{.host = "ana@box", .attempt = 3}, "Connecting to ana@box · attempt 3"},
      {"after a connection stood", RemoteLink{.host = "ana@box", .attempt = 2, .reconnecting = true},
       "Reconnecting to ana@box · attempt 2"},
  };
  for (const Case& c : cases) {
    stage_of(rig.hub).remote_link().set(c.link);
    // Setting the link alone is not relied on to redraw: the notify marks the workbench as changed
    // for the draw that follows.
    rig.now([](Workbench&, gui::Cx<Workbench>& cx) { cx.notify(); });
    rig.window->window().draw();
    ASSERT_TRUE(w.find("#browse-status")) << c.name;
    EXPECT_EQ(w.find("#browse-status")->name, c.line) << c.name;
    // A change of the link touches only the words. The request itself is still under way.
    EXPECT_TRUE(rig.bench().projects().browse()->loading) << c.name;
  }

  // The hub gives up on the request while its last attempt failed.
  stage_of(rig.hub).remote_link().set(RemoteLink{.host = "ana@box", .error = "Connection refused", .attempt = 4});
  // Clearing the held request closes its channel, which ends the background wait without a value.
  rig.release(std::nullopt);
  rig.t.run_until_parked();
  EXPECT_FALSE(rig.bench().projects().browse()->loading);
  ASSERT_TRUE(w.find("#browse-status"));
  EXPECT_EQ(w.find("#browse-status")->name, "the host is not connected: Connection refused");

  // Connected, the retry lists: no line, whatever the link said before.
  stage_of(rig.hub).remote_link().set(std::nullopt);
  // hold is still set, but the queued answer is taken first, so this request is answered.
  rig.script({home_listing()});
  w.click("#browse-retry");
  EXPECT_FALSE(w.find("#browse-status"));
  EXPECT_EQ(w.find("#browse-open")->name, "Open u (Enter)");
}

TEST(FolderBrowse, EnterBeforeAListingWaitsAndEscapeCloses) {
  BrowseRig rig;
  // One dropped request: the browse is open, has an error and has never had a listing.
  rig.script({std::nullopt});
  rig.begin("build");
  rig.t.run_until_parked();
  auto& w = *rig.window;
  ASSERT_TRUE(w.find("#browse-sheet"));
  EXPECT_TRUE(w.find("#browse-sheet")->focused);
  EXPECT_EQ(w.find("#browse-status")->name, "the host is not connected");
  // With no listing there is no folder to name, and no rows or way up either.
  EXPECT_EQ(w.find("#browse-open")->name, "Open (Enter)");
  EXPECT_FALSE(w.find("#browse-up"));
  EXPECT_FALSE(w.find("#browse-entry-0"));

  const auto before = rig.bench().registry();
  // finish_browse returns early without a listing, so neither the sheet nor the registry changes.
  w.key("enter");
  EXPECT_TRUE(w.find("#browse-sheet")) << "nothing listed yet: the sheet stays";
  EXPECT_EQ(rig.bench().registry(), before);
  w.key("escape");
  EXPECT_FALSE(w.find("#browse-sheet"));
  EXPECT_FALSE(rig.bench().projects().browse());
  EXPECT_EQ(rig.bench().registry(), before);
}

TEST(FolderBrowse, AnAnswerToAClosedBrowseIsDropped) {
  BrowseRig rig;
  // The first browse's answer comes after it was closed and another
  // machine's browse opened, whose own request fails.
  rig.script({home_listing(), std::unexpected(std::string("no such folder"))});
  rig.begin("build");
  // Runs before the background work does, so the first request is still open when its browse goes.
  rig.now([](Workbench& w, gui::Cx<Workbench>& cx) { w.projects().close_browse(cx); });
  rig.begin("other");
  rig.t.run_until_parked();
  // Closing doesn't take a request back: both reached the hub, and the answers went out in that
  // order.
  EXPECT_EQ(rig.asked(), (Strings{"list ->-", "list ->-"}));
  ASSERT_TRUE(rig.bench().projects().browse());
  EXPECT_EQ(rig.bench().projects().browse()->remote.host, "other");
  // The two browses have different serials. The first answer carries the older one, so it is
  // passed over and neither fills the listing nor clears the loading flag of the second.
  EXPECT_FALSE(rig.bench().projects().browse()->listing) << "the closed browse's listing reached the new one";
  EXPECT_EQ(rig.bench().projects().browse()->error, "no such folder");
  EXPECT_FALSE(rig.bench().projects().browse()->loading);

  rig.script({home_listing()});
  rig.begin("third");
  // Here no browse follows, so the answer finds none at all and must not open one.
  rig.now([](Workbench& w, gui::Cx<Workbench>& cx) { w.projects().close_browse(cx); });
  rig.t.run_until_parked();
  EXPECT_FALSE(rig.bench().projects().browse());
  EXPECT_EQ(rig.bench().registry().virtual_workspaces.size(), 1u);
}

TEST(FolderBrowse, OpenAddsTheListedFolderAsARemoteWorkspace) {
  // A trailing slash doesn't count towards the name, and the root folder falls back to "project".
  // The port is part of both name and address, the user only of the address, and "wsl:" is left
  // out of the name alone. The 70-character folder is cut to 64, which leaves no room for "on
  // build"; a local folder with too long a name is refused instead.
  const struct {
    app_core::registry_ops::RemoteSpec remote;
    std::string directory;
    std::string name;
    std::string address;
  } cases[] = {
      {{.host = "build", .port = 2222}, "/srv/app/", "app on build:2222", "build:2222"},
      {{.host = "wsl:Ubuntu"}, "/home/u", "u on Ubuntu", "wsl:Ubuntu"},
      {{.host = "build", .user = "me"}, "/", "project on build", "me@build"},
      {{.host = "build"}, "/srv/" + std::string(70, 'n'), std::string(64, 'n'), "build"},
  };
  for (const auto& c : cases) {
    BrowseRig rig;
    rig.script({Listed{.directory = c.directory}});
    rig.now([&](Workbench& w, gui::Cx<Workbench>& cx) { w.projects().begin_browse(c.remote, rig.hub, cx); });
    rig.t.run_until_parked();
    rig.window->click("#browse-open");
    rig.t.run_until_parked();
    EXPECT_FALSE(rig.bench().projects().browse());
    const auto& workspaces = rig.bench().registry().virtual_workspaces;
    ASSERT_EQ(workspaces.size(), 2u) << c.directory;
    EXPECT_EQ(workspaces[1].name, c.name);
    // The directory is kept just as the host listed it, trailing slash included. Only the name is
    // tidied.
    EXPECT_EQ(workspaces[1].canvases[0].project_root, c.directory);
    EXPECT_EQ(workspaces[1].canvases[0].remote_host, c.address);
    // The remote workspace is saved as well, not just shown.
    EXPECT_EQ(rig.saved_registry().virtual_workspaces.size(), 2u);
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
