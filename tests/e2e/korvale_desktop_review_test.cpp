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

class DesktopReview : public DesktopCanvas {};

const model::StoredNode* titled(const model::workspace::WorkspaceDocument& doc, std::string_view title) {
  for (const auto& node : doc.nodes) {
    if (node.title == title) return &node;
  }
  return nullptr;
}

TEST_F(DesktopReview, AReviewFromThePaletteLeavesItsNoteAndAReviewerOnTheLayersCanvas) {
  test_support::write_file(home() / "README", "hello\n");
  const layers::git::Git git(home());
  ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
  ASSERT_TRUE(git.run({"add", "README"}));
  ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));

  // The registry and its canvas from a first run; the layer, with work in
  // its checkout, made with the real library while the desktop is closed.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  stop_desktop();
  const layers::Layers layers(state(), entry_.storage_id, entry_.storage_canvas_id, entry_.project_root);
  auto made = layers.create("Fix login", layers::BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(layers.switch_to(made->id));
  const fs::path checkout = made->working_directory;
  test_support::write_file(checkout / "README", "hello\nthe login works now\n");
  test_support::write_file(checkout / "login.txt", "fixed\n");
  auto doc = model::WorkspaceDocument::make(
      model::workspace::WorkspaceIdentity{entry_.storage_id, "Home", checkout.string()}, std::nullopt);
  const fs::path layer_doc = layers.layer_state_dir(made->id) / "canvas.json";
  test_support::write_file(layer_doc, json::write(doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot before = settled();
  const ScreenPoint empty = area_point(700, 420);
  x_->click(empty.x, empty.y);  // the canvas takes the keyboard
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Review changes");
  settled();
  x_->key(XK_Return);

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
  const fs::path note_file = state() / "workspaces" / entry_.storage_id / "notes" /
                             (entry_.storage_canvas_id + "@" + made->id) / (model::ids::to_string(note->id) + ".md");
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
  EXPECT_NE(layers::git::Git(checkout).run({"status", "--porcelain"}).value_or("").find("login.txt"), std::string::npos);
}

}  // namespace
