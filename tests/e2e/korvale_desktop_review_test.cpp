// A layer reviewed as a user would: the canvas opened on a task layer with
// work in its checkout, "Review changes" chosen in the command palette, and
// the review's note with its read-only reviewer agent beside it, on the
// layer's canvas document and in the window.
// Before the fixture, whose X headers define None.
#include "layers/git.h"
#include "layers/layers.h"
#include "model/ids.h"

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

const model::StoredNode* titled(const model::workspace::WorkspaceDocument& doc, std::string_view title) {
  for (const auto& node : doc.nodes) {
    if (node.title == title) return &node;
  }
  return nullptr;
}

class DesktopReview : public DesktopCanvas {
 protected:
  // The home, where the first canvas's project lies, as a repository with
  // the given files in one commit; a first run makes the registry and its
  // canvas, then a layer "Fix login" is made with the real library while
  // the desktop is closed, with `work` written into its checkout.
  void layer_with_work(const std::vector<std::pair<std::string, std::string>>& committed,
                       const std::vector<std::pair<std::string, std::string>>& work) {
    const layers::git::Git git(home());
    ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
    for (const auto& [file, text] : committed) {
      test_support::write_file(home() / file, text);
      ASSERT_TRUE(git.run({"add", file}));
    }
    ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    stop_desktop();
    layers_.emplace(state(), entry_.storage_id, entry_.storage_canvas_id, entry_.project_root);
    auto made = layers_->create("Fix login", layers::BranchChoice::managed());
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(layers_->switch_to(made->id));
    layer_id_ = made->id;
    checkout_ = made->working_directory;
    for (const auto& [file, text] : work) test_support::write_file(checkout_ / file, text);
    auto doc = model::WorkspaceDocument::make(
        model::workspace::WorkspaceIdentity{entry_.storage_id, "Home", checkout_.string()}, std::nullopt);
    layer_doc_ = layers_->layer_state_dir(made->id) / "canvas.json";
    test_support::write_file(layer_doc_, json::write(doc));
  }
  // Chooses a command of the palette by its title, after a click on the
  // empty canvas at (x, y).
  void choose(std::string_view title, float x = 700, float y = 420) {
    const ScreenPoint empty = area_point(x, y);
    x_->click(empty.x, empty.y);  // the canvas takes the keyboard
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(std::string(title));
    settled();
    x_->key(XK_Return);
  }
  fs::path note_file(const model::StoredNode& note) const {
    return state() / "workspaces" / entry_.storage_id / "notes" / (entry_.storage_canvas_id + "@" + layer_id_) /
           (model::ids::to_string(note.id) + ".md");
  }
  std::optional<layers::Layers> layers_;
  std::string layer_id_;
  fs::path checkout_;
  fs::path layer_doc_;
};

TEST_F(DesktopReview, AReviewFromThePaletteLeavesItsNoteAndAReviewerOnTheLayersCanvas) {
  ASSERT_NO_FATAL_FAILURE(
      layer_with_work({{"README", "hello\n"}}, {{"README", "hello\nthe login works now\n"}, {"login.txt", "fixed\n"}}));
  const fs::path checkout = checkout_;
  const fs::path layer_doc = layer_doc_;

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot before = settled();
  choose("Review changes");

  std::optional<model::workspace::WorkspaceDocument> shown;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        shown = read_document(layer_doc);
        return shown && titled(*shown, "Review: Fix login") && titled(*shown, "Reviewer");
      },
      90s))
      << "no review on the layer's canvas";
  const auto* note = titled(*shown, "Review: Fix login");
  const auto* reviewer = titled(*shown, "Reviewer");
  EXPECT_EQ(note->kind, model::NodeKind::MarkdownNote);
  EXPECT_EQ(reviewer->kind, model::NodeKind::Terminal);
  EXPECT_EQ(reviewer->agent_role, "Reviewer");
  EXPECT_TRUE(reviewer->agent_launch.read_only);
  // The note's file holds the summary, which names the changed files.
  const fs::path note_file = this->note_file(*note);
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(note_file); }, 30s)) << note_file;
  const std::string summary = test_support::read_text(note_file);
  EXPECT_NE(summary.find("login.txt"), std::string::npos) << summary;
  EXPECT_NE(summary.find("README"), std::string::npos) << summary;

  // Both are drawn: the window changed over the middle of the view, where
  // the review lands.
  const e2e::Shot after = settled();
  after.save(fs::temp_directory_path() / "korvale_desktop_review.ppm");
  auto box = changed(before, after);
  ASSERT_TRUE(box.has_value());
  EXPECT_GT(box->width(), 600);  // a 360-wide note beside a 480-wide terminal, at zoom 1
  EXPECT_GT(box->height(), 300);
  // Nothing of the review was committed or staged in the layer.
  EXPECT_NE(layers::git::Git(checkout).run({"status", "--porcelain"}).value_or("").find("login.txt"),
            std::string::npos);
}

// The reviewer's brief asks it to append its findings to the review's
// note: run as the reviewer's program runs it, in that terminal's
// environment, the first `korvale note append` lands in the note.
TEST_F(DesktopReview, TheReviewersFirstNoteAppendLandsInTheReviewsNote) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path record = dir_.path() / "record";
  fs::create_directories(record);
  stand_in(bin, "claude", "2.1.70 (Claude Code)", record);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};
  ASSERT_NO_FATAL_FAILURE(layer_with_work({{"README", "hello\n"}}, {{"login.txt", "fixed\n"}}));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  choose("Review changes");

  std::optional<model::workspace::WorkspaceDocument> shown;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        shown = read_document(layer_doc_);
        return shown && titled(*shown, "Review: Fix login") && titled(*shown, "Reviewer");
      },
      90s))
      << "no review on the layer's canvas";
  const model::StoredNode note = *titled(*shown, "Review: Fix login");
  const model::StoredNode reviewer = *titled(*shown, "Reviewer");
  // The stand-in notes its start once its environment is written whole.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record / "claude.starts"); }, 120s))
      << "the reviewer's program did not start";
  std::vector<std::string> reviewer_env = split_nul(test_support::read_text(record / "claude.env"));
  std::erase_if(reviewer_env, [](const std::string& e) { return e.find('=') == std::string::npos; });
  std::string tool;
  for (const std::string& e : reviewer_env) {
    if (e.starts_with("KORVALE_CLI=")) tool = e.substr(std::string_view("KORVALE_CLI=").size());
  }
  ASSERT_FALSE(tool.empty()) << "the reviewer's terminal names no korvale tool";

  // The layer's bridge on the host holds the wire before the brief can
  // reach the agent.
  const fs::path topology_file =
      state() / "workspaces" / entry_.storage_id / "bridge" /
      (bridge_net::endpoint_name(entry_.storage_id, entry_.storage_canvas_id, layer_id_) + ".topology.json");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto topology = json::read<hw::bridge::Topology>(test_support::read_text(topology_file));
        return topology && std::ranges::any_of(topology->edges, [&](const hw::bridge::Edge& e) {
                 return (e.a == reviewer.id.value && e.b == note.id.value) ||
                        (e.a == note.id.value && e.b == reviewer.id.value);
               });
      },
      60s))
      << test_support::read_text(topology_file);

  const fs::path said = dir_.path() / "append.out";
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  e2e::Child append;
  ASSERT_TRUE(
      append.start({tool, "note", "append", "Review: Fix login", "- login.txt has no test"}, reviewer_env, out, out));
  ::close(out);
  const auto code = append.wait_exit(60s);
  EXPECT_EQ(code, std::optional<int>(0)) << test_support::read_text(said);
  const fs::path file = note_file(note);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(file).find("- login.txt has no test") != std::string::npos; }, 30s))
      << test_support::read_text(file);
  // The findings follow what the review wrote.
  const std::string text = test_support::read_text(file);
  EXPECT_LT(text.find("login.txt"), text.find("- login.txt has no test")) << text;
}

TEST_F(DesktopReview, AMergeTestAsksBeforeTheProjectsCommandsRunAndNamesTheLayerThatBreaksThem) {
  ASSERT_NO_FATAL_FAILURE(
      layer_with_work({{"state.txt", "ok\n"}, {".korvale/layers.toml", "test = \"sh -c 'grep -q ok state.txt'\"\n"}},
                      {{"state.txt", "bad\n"}}));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  choose("Test the merge");
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "the merge test did not ask";
  const e2e::Shot question = settled();
  question.save(fs::temp_directory_path() / "korvale_desktop_merge_test_question.ppm");
  x_->key(XK_Return);

  std::optional<model::workspace::WorkspaceDocument> shown;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        shown = read_document(layer_doc_);
        return shown && titled(*shown, "Merge test: Fix login");
      },
      180s))
      << "no merge test note on the layer's canvas";
  const auto* note = titled(*shown, "Merge test: Fix login");
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(note_file(*note)); }, 30s));
  const std::string text = test_support::read_text(note_file(*note));
  EXPECT_TRUE(text.starts_with("# Merge test: Fix login\n\n")) << text;
  // The layer's uncommitted work was tested, failed, and is named for it.
  EXPECT_NE(text.find("\n\n\u2717"), std::string::npos) << text;
  EXPECT_NE(text.find("Fix login"), std::string::npos) << text;
  EXPECT_NE(text.find("1 file not committed"), std::string::npos) << text;
  EXPECT_NE(text.find("grep -q ok state.txt"), std::string::npos) << text;
  const e2e::Shot after = settled();
  after.save(fs::temp_directory_path() / "korvale_desktop_merge_test.ppm");

  // Only the scratch checkout moved: Base and the layer are as they were.
  EXPECT_EQ(layers::git::Git(home()).run({"status", "--porcelain"}).value_or("?"), "");
  EXPECT_EQ(layers::git::Git(checkout_).run({"status", "--porcelain"}).value_or("?"), "M state.txt");
  EXPECT_EQ(test_support::read_text(checkout_ / "state.txt"), "bad\n");
}

TEST_F(DesktopReview, ALayersWorkIsCommittedThenItsPullRequestOpensInTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(layer_with_work({{"README", "hello\n"}}, {{"login.txt", "fixed\n"}}));
  // The user's identity lives in the repository's configuration here; the
  // remote looks like a forge's, and pushes go to a bare repository.
  const layers::git::Git git(home());
  ASSERT_TRUE(git.run({"config", "user.name", "Tester"}));
  ASSERT_TRUE(git.run({"config", "user.email", "t@example.invalid"}));
  const fs::path bare = home().parent_path() / "remote.git";
  ASSERT_TRUE(git.run({"init", "-q", "--bare", bare.string()}));
  ASSERT_TRUE(git.run({"remote", "add", "origin", "https://github.example/owner/repo.git"}));
  ASSERT_TRUE(git.run({"config", "remote.origin.pushurl", bare.string()}));
  // Stand-ins for the forge's tool and the browser opener, first on PATH.
  const fs::path bin = home().parent_path() / "bin";
  const fs::path record = home().parent_path() / "record";
  fs::create_directories(record);
  test_support::write_file(bin / "gh", fmt::format(R"(#!/bin/sh
if [ "$1" = "--version" ]; then echo "gh version 2.23.0"; exit 0; fi
for a in "$@"; do printf '%s\0' "$a"; done > "{0}/gh.args"
echo "https://github.example/owner/repo/pull/7"
)",
                                                   record.string()));
  test_support::write_file(
      bin / "xdg-open",
      fmt::format("#!/bin/sh\nprintf '%s' \"$1\" > \"{0}/opened.tmp\" && mv \"{0}/opened.tmp\" \"{0}/opened\"\n",
                  record.string()));
  fs::permissions(bin / "gh", fs::perms::owner_all);
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  extra_env_.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const layers::git::Git layer(checkout_);
  choose("Commit all changes");
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return layer.run({"log", "-1", "--format=%an|%s"}).value_or("") == "Tester|Fix login: changes from Korvale";
      },
      60s))
      << "not committed";
  EXPECT_EQ(layer.run({"status", "--porcelain"}).value_or("?"), "");

  choose("Open pull request");
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record / "opened"); }, 60s)) << "no page opened";
  EXPECT_EQ(test_support::read_text(record / "opened"), "https://github.example/owner/repo/pull/7");
  const auto args = split_nul(test_support::read_text(record / "gh.args"));
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "pr");
  EXPECT_EQ(args[1], "create");
  const std::string branch = layer.run({"symbolic-ref", "--short", "HEAD"}).value_or("?");
  EXPECT_EQ(layers::git::Git(bare).run({"rev-parse", "refs/heads/" + branch}).value_or("?"),
            layer.run({"rev-parse", "HEAD"}).value_or(""));
  const e2e::Shot opened = settled();
  opened.save(fs::temp_directory_path() / "korvale_desktop_pull_request.ppm");
}

// "Stop the merge test" ends the project's command that the test runs, and
// the palette offers a new test again once it has ended.
TEST_F(DesktopReview, StoppingAMergeTestEndsTheCommandItRuns) {
  const fs::path pid_file = dir_.path() / "test-command.pid";
  ASSERT_NO_FATAL_FAILURE(layer_with_work(
      {{"state.txt", "ok\n"},
       {".korvale/layers.toml", fmt::format("test = \"sh -c 'echo $$ > {}.tmp && mv {}.tmp {} && exec sleep 600'\"\n",
                                            pid_file.string(), pid_file.string(), pid_file.string())}},
      {{"state.txt", "changed\n"}}));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  choose("Test the merge", 80, 600);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "the merge test did not ask";
  x_->key(XK_Return);
  pid_t pid = 0;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const std::string text = test_support::read_text(pid_file);
        pid = text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        return pid > 0;
      },
      120s))
      << "the project's test command did not start";
  const auto alive = [&] {
    const std::string stat = test_support::read_text(fmt::format("/proc/{}/stat", pid));
    // A process gone, or one that ended and waits to be reaped, runs no more.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  ASSERT_TRUE(alive());

  choose("Stop the merge test", 80, 600);
  EXPECT_TRUE(test_support::wait_until([&] { return !alive(); }, 60s)) << "the test command runs on";

  // Ended, it makes way for a new test, whose command starts afresh. (The
  // stopped test's note lies in the middle of the view: the palette is
  // opened from the canvas's left.)
  const pid_t first = pid;
  fs::remove(pid_file);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        choose("Test the merge", 80, 600);
        if (test_support::wait_until([&] { return asking(corner); }, 2s)) x_->key(XK_Return);
        const std::string text = test_support::read_text(pid_file);
        pid = text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        return pid > 0 && pid != first;
      },
      90s, 3000ms))
      << "no new merge test started";
  choose("Stop the merge test", 80, 600);
  EXPECT_TRUE(test_support::wait_until([&] { return !alive(); }, 60s)) << "the second test command runs on";
}

}  // namespace
