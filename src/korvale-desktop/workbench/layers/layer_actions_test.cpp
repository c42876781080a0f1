#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/testing/layer_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "layers/git.h"
#include "model/workspace_document.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace la = canvas::surface::layer_action;
using canvas::surface::LayerAction;
using layers::manifest::LayerLifecycle;

using testing::git_out;
using testing::LayerRig;

TEST(LayerActions, CreatingALayerOpensTheCanvasOnItsOwnCheckoutAndDocument) {
  LayerRig rig;
  ASSERT_TRUE(rig.view());
  EXPECT_FALSE(rig.view()->layers().shown().has_value());
  EXPECT_TRUE(rig.chips().empty() || rig.chips() == (std::vector<std::pair<std::string, bool>>{{"Base", true}}));
  rig.act(la::Create{"Fix login", ""});

  auto manifest = rig.handle().manifest();
  ASSERT_TRUE(manifest) << manifest.error().text();
  ASSERT_EQ(manifest->layers.size(), 2u) << rig.notice().value_or("");
  const auto& record = manifest->layers[1];
  EXPECT_EQ(manifest->active_layer_id, record.id);
  EXPECT_EQ(record.lifecycle, LayerLifecycle::Available);
  // The view shows the layer: its checkout, its document, its key.
  auto view = rig.view();
  ASSERT_TRUE(view->layers().shown().has_value());
  EXPECT_EQ(view->layers().shown()->id, record.id);
  EXPECT_EQ(view->layers().shown()->working_directory, record.working_directory);
  EXPECT_EQ(view->document().workspace.project_root, record.working_directory);
  EXPECT_EQ(view->layers().key().layer, record.id);
  EXPECT_TRUE(view->canvas_key().ends_with("@" + record.id)) << view->canvas_key();
  EXPECT_TRUE(fs::exists(rig.handle().layer_state_dir(record.id) / "canvas.json"));
  EXPECT_EQ(rig.chips(), (std::vector<std::pair<std::string, bool>>{{"Base", false}, {"Fix login", true}}));
  // A real worktree on a managed branch, the main checkout untouched.
  EXPECT_NE(git_out(rig.project, {"worktree", "list", "--porcelain"}).find(record.working_directory), std::string::npos);
  EXPECT_TRUE(git_out(rig.project, {"branch", "--list", "korvale/fix-login-*"}).find("korvale/fix-login-") !=
              std::string::npos);
  test_support::write_file(fs::path(record.working_directory) / "new.txt", "x");
  EXPECT_EQ(git_out(rig.project, {"status", "--porcelain"}), "");

  // Back to the base and on to the layer again.
  rig.act(la::Switch{"base"});
  EXPECT_FALSE(rig.view()->layers().shown().has_value());
  EXPECT_EQ(rig.view()->document().workspace.project_root, rig.project.string());
  EXPECT_EQ(rig.chips(), (std::vector<std::pair<std::string, bool>>{{"Base", true}, {"Fix login", false}}));
  rig.act(la::Switch{record.id});
  ASSERT_TRUE(rig.view()->layers().shown().has_value());
  EXPECT_EQ(rig.view()->layers().shown()->id, record.id);
}

// Base's uncommitted edits are not in a new layer (a worktree starts from
// commits): the notice says so, and names how many files stay behind.
TEST(LayerActions, ANewLayerSaysBasesUncommittedChangesStayInBase) {
  LayerRig rig;
  test_support::write_file(rig.project / "draft.txt", "not committed\n");
  rig.act(la::Create{"Fix login", ""});
  auto manifest = rig.handle().manifest();
  ASSERT_TRUE(manifest && manifest->layers.size() == 2u) << rig.notice().value_or("");
  EXPECT_FALSE(fs::exists(fs::path(manifest->layers[1].working_directory) / "draft.txt"));
  EXPECT_EQ(rig.notice(),
            "The uncommitted changes to 1 file in Base stay there: a new layer starts from commits only. Commit them in "
            "Base first to bring them into a layer.");
  // It only tells: it stays while it is read, then goes by itself.
  const auto shown_at = std::chrono::steady_clock::now();
  rig.view()->periodic().tick(shown_at + 6s);
  EXPECT_TRUE(rig.notice().has_value()) << "gone before it could be read";
  rig.view()->periodic().tick(shown_at + 21s);
  EXPECT_EQ(rig.notice(), std::nullopt);

  // From a clean layer, nothing to say.
  rig.act(la::Create{"Docs", ""});
  EXPECT_EQ(rig.notice(), std::nullopt);
}

TEST(LayerActions, RefusalsAndFailuresAreTheCanvasNoticeAndChangeNothing) {
  LayerRig rig;
  rig.act(la::Create{"Fix login", ""});
  const auto view = rig.view();
  const std::string id = view->layers().shown()->id;
  // Without a service the hub never answers: that counts as agents running.
  rig.act(la::Archive{id});
  EXPECT_EQ(rig.notice(), "Stop the agents in this layer before archiving it");
  EXPECT_EQ(rig.handle().manifest()->active_layer_id, id);
  // An unknown layer: the layer error's text, the canvas not reopened.
  rig.act(la::Switch{"0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(rig.view(), view);
  ASSERT_TRUE(rig.notice().has_value());
  EXPECT_FALSE(rig.notice()->empty());
  // Base is no layer to review; its texts come from the review itself.
  rig.act(la::Review{"base"});
  EXPECT_EQ(rig.notice(), "only a layer (not Base) can be reviewed");
  // Commit, pull request and merge test of a layer the manifest does not
  // hold: nothing at all; stopping with no test running neither.
  rig.view()->notice().clear();
  for (LayerAction none : {LayerAction{la::CommitAll{"nope"}}, LayerAction{la::OpenPullRequest{"nope"}},
                           LayerAction{la::TestMerge{"nope"}}, LayerAction{la::StopMergeTest{}}}) {
    rig.act(none);
    EXPECT_EQ(rig.notice(), std::nullopt) << none.index();
  }
  // Archiving the base does nothing either.
  rig.act(la::Archive{"base"});
  EXPECT_EQ(rig.notice(), std::nullopt);
  // A name the layers refuse: its text, and no new layer.
  rig.act(la::Create{std::string(121, 'n'), ""});
  ASSERT_TRUE(rig.notice().has_value());
  EXPECT_EQ(rig.handle().manifest()->layers.size(), 2u);
}

// Restore brings the archived layer back and shows it, as a switch to it
// would: its checkout, its canvas and its chip; Base is left, not shown.
TEST(LayerActions, RestoringAnArchivedLayerShowsIt) {
  LayerRig rig;
  rig.act(la::Create{"Add div", ""});
  const std::string id = rig.view()->layers().shown()->id;
  const std::string checkout = rig.view()->layers().shown()->working_directory;
  // Archived as the archive action does once no agent runs there (without
  // a service every layer counts as running one).
  ASSERT_TRUE(rig.handle().switch_to("base"));
  ASSERT_TRUE(rig.handle().archive(id, false));
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  ASSERT_EQ(rig.handle().manifest()->layer(id)->lifecycle, LayerLifecycle::Archived);
  ASSERT_FALSE(rig.view()->layers().shown().has_value());
  ASSERT_FALSE(fs::exists(checkout));

  rig.act(la::Restore{id});
  const auto manifest = rig.handle().manifest();
  EXPECT_EQ(manifest->layer(id)->lifecycle, LayerLifecycle::Available);
  EXPECT_EQ(manifest->active_layer_id, id);
  ASSERT_TRUE(rig.view()->layers().shown().has_value()) << rig.notice().value_or("");
  EXPECT_EQ(rig.view()->layers().shown()->id, id);
  EXPECT_EQ(rig.view()->document().workspace.project_root, checkout);
  EXPECT_TRUE(fs::is_directory(checkout));
  EXPECT_EQ(rig.chips(), (std::vector<std::pair<std::string, bool>>{{"Base", false}, {"Add div", true}}));
  EXPECT_EQ(rig.notice(), std::nullopt);

  // Restored twice: the layers' refusal, and the layer stays shown.
  rig.act(la::Restore{id});
  EXPECT_EQ(rig.notice(), "only an archived layer can be restored");
  EXPECT_EQ(rig.view()->layers().shown()->id, id);
}

TEST(LayerActions, AFolderThatIsNoRepositoryCannotHaveLayers) {
  LayerRig rig(std::nullopt, false);
  rig.act(la::Create{"Fix login", ""});
  EXPECT_EQ(rig.notice(), "This project is not a git repository, so it cannot have layers");
  EXPECT_FALSE(rig.view()->layers().shown().has_value());
}

TEST(LayerActions, AManifestThatCannotBeReadOpensTheBaseWithTheNotice) {
  LayerRig rig;
  rig.act(la::Create{"Fix login", ""});
  ASSERT_TRUE(rig.view()->layers().shown().has_value());
  const std::string checkout = rig.view()->layers().shown()->working_directory;
  const fs::path manifest = rig.handle().manifest_path();
  test_support::write_file(manifest, "{ not a manifest");
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  EXPECT_FALSE(rig.view()->layers().shown().has_value());
  ASSERT_TRUE(rig.notice().has_value());
  EXPECT_NE(rig.notice()->find("manifest"), std::string::npos) << *rig.notice();
  // Moved aside and kept, never written over.
  bool kept = false;
  for (const auto& name : test_support::names_in(manifest.parent_path())) {
    if (name != "manifest.json" && name.starts_with("manifest") &&
        test_support::read_text(manifest.parent_path() / name) == "{ not a manifest") {
      kept = true;
    }
  }
  EXPECT_TRUE(kept);
  // The layer's worktree is still there, and git still lists it.
  EXPECT_TRUE(fs::is_directory(checkout));
  EXPECT_NE(git_out(rig.project, {"worktree", "list", "--porcelain"}).find(checkout), std::string::npos);
}

TEST(LayerActions, TheRepositorysSetupCommandRunsOnlyOnceTheUserTrustedIt) {
  LayerRig rig;
  test_support::write_file(rig.project / ".korvale" / "layers.toml", "setup = \"touch setup-ran\"\n");
  const layers::git::Git git(rig.project);
  ASSERT_TRUE(git.run({"add", ".korvale/layers.toml"}));
  ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "setup"}));

  // Declined: the layer is shown, made without its commands.
  rig.act(la::Create{"First", ""});
  ASSERT_TRUE(rig.view()->layers().shown().has_value());
  const fs::path first = rig.view()->layers().shown()->working_directory;
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  EXPECT_NE(rig.view()->pending().question()->detail.find("setup: touch setup-ran"), std::string::npos)
      << rig.view()->pending().question()->detail;
  rig.view()->pending().resolve(false);
  rig.t.run_until_parked();
  rig.t.run_until_parked();
  EXPECT_FALSE(fs::exists(first / "setup-ran"));
  ASSERT_TRUE(rig.notice().has_value());
  EXPECT_TRUE(rig.notice()->starts_with("First was created, but its setup failed: ")) << *rig.notice();
  // A failure stays until it is dismissed.
  rig.view()->periodic().tick(std::chrono::steady_clock::now() + 60s);
  EXPECT_TRUE(rig.notice().has_value());

  // Accepted: trusted, and it runs; the next layer is not asked again.
  rig.act(la::Create{"Second", ""});
  const fs::path second = rig.view()->layers().shown()->working_directory;
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  rig.view()->pending().resolve(true);
  rig.t.run_until_parked();
  rig.t.run_until_parked();
  EXPECT_TRUE(fs::exists(second / "setup-ran"));
  rig.act(la::Create{"Third", ""});
  EXPECT_FALSE(rig.view()->pending().question().has_value());
  EXPECT_TRUE(fs::exists(fs::path(rig.view()->layers().shown()->working_directory) / "setup-ran"));
}

// Ended: gone, or a zombie waiting for whoever adopted it.
bool process_ended(const std::string& pid) {
  const std::string stat = test_support::read_file("/proc/" + pid + "/stat").value_or("");
  if (stat.empty()) return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

TEST(LayerActions, ASetupPastItsLimitEndsWithAllItStartedAndSaysWhyWholeInTheViewAndTheLog) {
  test_support::TempDir logs;
  diag::init_logging_with_files("info", {}, logs / "logs", "test");
  LayerRig rig(std::nullopt, true, 1500ms);
  const fs::path escaped = rig.dir / "escaped.pid";
  // The daemon leaves the setup's session and group; the setup then waits
  // for the database it would never get.
  const std::string setup = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 1000' " + escaped.string() +
                            " & echo waiting for the development database of this layer to accept connections on "
                            "its own port, then loading the fixtures of every service this project runs; sleep 1000";
  test_support::write_file(rig.project / ".korvale" / "layers.toml", "setup = '''" + setup + "'''\n");
  const layers::git::Git git(rig.project);
  ASSERT_TRUE(git.run({"add", ".korvale/layers.toml"}));
  ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "setup"}));
  rig.act(la::Create{"Slow setup", ""});
  ASSERT_TRUE(rig.view()->pending().question().has_value());
  rig.view()->pending().resolve(true);
  rig.t.run_until_parked();
  rig.t.run_until_parked();

  const std::string reason = "`" + setup + "` took longer than 0 minutes";
  EXPECT_EQ(rig.notice(), "Slow setup was created, but its setup failed: " + reason);
  std::string pid = test_support::read_text(escaped);
  std::erase(pid, '\n');
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(test_support::wait_until([&] { return process_ended(pid); })) << pid;

  // Shown whole: the message wraps inside the window instead of running
  // past its edge.
  const auto message = rig.window->find("#status-message");
  ASSERT_TRUE(message);
  EXPECT_EQ(rig.window->find("#status-bar")->name, *rig.notice());
  EXPECT_LE(message->bounds.right(), 1440);
  EXPECT_GT(message->bounds.size.height, 24) << "one line cannot hold it";
  EXPECT_LE(rig.window->find("#status-bar")->bounds.bottom(), 900);

  const std::string log = diag::testing::logged(logs / "logs");
  EXPECT_NE(log.find("layer setup failed"), std::string::npos) << log;
  EXPECT_NE(log.find("took longer than 0 minutes"), std::string::npos) << log;
  EXPECT_NE(log.find("waiting for the development database"), std::string::npos) << log;
  diag::init_console_logging("info", {});
}

// The layer's processes, found by the variable its terminals get.
std::vector<pid_t> processes_of_layer(const std::string& id) {
  std::vector<pid_t> found;
  const std::string wanted = "KORVALE_LAYER=" + id;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while it is read counts as having nothing.
    const std::string env = test_support::read_file(entry.path() / "environ").value_or("");
    for (size_t at = 0; at < env.size();) {
      const size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, wanted) == 0) found.push_back(std::stoi(name));
      at = end + 1;
    }
  }
  return found;
}

std::string environ_of(pid_t pid) {
  std::string env = test_support::read_file(fmt::format("/proc/{}/environ", pid)).value_or("");
  std::ranges::replace(env, '\0', '\n');
  return env;
}

TEST(LayerActions, ALayersTerminalRunsInItsCheckoutAndHoldsOffTheArchive) {
  LayerRig rig(fs::path(KORVALED_PROGRAM));
  rig.act(la::Create{"Fix login", ""});
  auto view = rig.view();
  ASSERT_TRUE(view && view->layers().shown());
  const canvas::OpenedLayer layer = *view->layers().shown();
  EXPECT_EQ(layer.name, "Fix login");  // what its file trees are headed with

  // A terminal placed on the layer's canvas starts in the layer's checkout.
  rig.window->click({900, 500});
  rig.window->key("ctrl-t");
  rig.window->click({500, 200});
  ASSERT_EQ(view->document().nodes.size(), 1u);
  std::vector<pid_t> shells;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        shells = processes_of_layer(layer.id);
        return !shells.empty();
      },
      90s))
      << view->notice().text().value_or("");
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/cwd", shells[0]), ec), fs::path(layer.working_directory));
  const std::string env = environ_of(shells[0]);
  EXPECT_NE(env.find("KORVALE_LAYER_NAME=Fix login\n"), std::string::npos) << env;
  EXPECT_NE(env.find("KORVALE_LAYER_BRANCH=korvale/fix-login-"), std::string::npos) << env;

  // While it runs the layer is not archived: the refusal offers to stop
  // what runs there, named as the canvas names it. Kept, nothing changes.
  rig.act(la::Archive{layer.id});
  auto asked = rig.view()->pending().question();
  ASSERT_TRUE(asked) << rig.notice().value_or("no notice either");
  EXPECT_EQ(asked->title, "Stop its agent in Fix login and archive it?");
  EXPECT_TRUE(asked->detail.starts_with(view->document().nodes[0].title + " (")) << asked->detail;
  EXPECT_NE(asked->detail.find(") runs in this layer. Stopping ends whatever it is doing;"), std::string::npos)
      << asked->detail;
  EXPECT_EQ(asked->accept_label, "Stop and archive");
  rig.view()->pending().resolve(false);
  rig.pump();
  EXPECT_EQ(rig.handle().manifest()->active_layer_id, layer.id);
  EXPECT_FALSE(processes_of_layer(layer.id).empty()) << "kept: still running";

  // Accepted: that terminal stops, and the layer is archived.
  rig.act(la::Archive{layer.id});
  ASSERT_TRUE(rig.view()->pending().question());
  rig.view()->pending().resolve(true);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return rig.handle().manifest()->active_layer_id == "base";
      },
      30s))
      << rig.notice().value_or("");
  EXPECT_TRUE(test_support::wait_until([&] { return processes_of_layer(layer.id).empty(); }, 30s));

  // A layer without terminals is archived: back to the base, kept listed.
  rig.act(la::Create{"Docs", ""});
  const std::string docs = rig.view()->layers().shown()->id;
  rig.act(la::Archive{docs});
  EXPECT_EQ(rig.notice(), std::nullopt);
  EXPECT_FALSE(rig.view()->layers().shown().has_value());
  const auto chips = rig.view()->layers().chips();
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[2].lifecycle, LayerLifecycle::Archived);
}

}  // namespace
}  // namespace korvale_desktop::workbench
