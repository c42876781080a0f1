// korvale-desktop driven from the keyboard through the X server: a node
// renamed in place (Tab, F2, typing, Enter) lands in the canvas file, and
// Delete on a running terminal keeps the node and its terminal until the
// question is accepted.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

TEST_F(DesktopCanvas, TabF2TypingAndEnterRenameANodeInTheCanvasFile) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node was added";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s));

  // A new node takes the keyboard: Shift+Escape leaves it, Escape clears the
  // selection, and Tab selects the only node again.
  x_->key(XK_Escape, {XK_Shift_L});
  x_->key(XK_Escape);
  x_->key(XK_Tab);
  // The title field over the node's header: the header's row differs from
  // the same canvas without it. Keys typed before it shows would be the
  // canvas's, so each step waits for it.
  const ScreenPoint header = in_window(at(*doc, node.x + 60, node.y + app_core::canvas::hit::kTitleBar / 2));
  auto field_over = [&](const e2e::Shot& without) {
    const auto box = changed(without, x_->shot(window_));
    return box && box->top <= header.y && box->bottom > header.y && box->left <= header.x && box->right > header.x;
  };
  auto title_is = [&](std::string_view title) {
    auto now = document();
    return now && now->nodes.size() == 1 && now->nodes[0].title == title;
  };
  const e2e::Shot selected = settled();
  x_->key(XK_F2);
  ASSERT_TRUE(test_support::wait_until([&] { return field_over(selected); }, 60s))
      << "no title field over the node's header";
  x_->type("Build box");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return title_is("Build box"); }, 60s))
      << "the new title is not in the canvas file";

  // Escape in the field drops what it holds: the canvas looks as before.
  const e2e::Shot renamed = settled();
  x_->key(XK_F2);
  ASSERT_TRUE(test_support::wait_until([&] { return field_over(renamed); }, 60s)) << "F2 opened no field again";
  x_->type("Scratch");
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !field_over(renamed); }, 60s)) << "Escape left the field open";
  EXPECT_TRUE(title_is("Build box"));

  // Renamed once more, the file shows only the last title.
  x_->key(XK_F2);
  ASSERT_TRUE(test_support::wait_until([&] { return field_over(renamed); }, 60s)) << "F2 opened no field";
  x_->type("Runner");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return title_is("Runner"); }, 60s))
      << "the second title is not in the canvas file: " << (document() ? document()->nodes[0].title : "");
  EXPECT_TRUE(host_runs(peer(node.id))) << "a rename stopped the terminal";
}

TEST_F(DesktopCanvas, DeleteOnARunningTerminalKeepsItUntilEnterInTheQuestion) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node was added";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s));
  ASSERT_TRUE(test_support::wait_until([&] { return foreground_job(peer(node.id)) == false; }, 60s))
      << "the shell is not at its prompt";
  // The new node took the keyboard; the canvas gets it back.
  x_->key(XK_Escape, {XK_Shift_L});

  // A shell at its prompt runs too: Delete asks, Escape keeps both.
  x_->key(XK_Delete);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Delete did not ask";
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 60s)) << "the question stayed";
  EXPECT_EQ(document()->nodes.size(), 1u);
  EXPECT_TRUE(host_runs(peer(node.id))) << "the terminal was stopped";

  // Asked again, Enter deletes the node and ends its terminal.
  x_->key(XK_Delete);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Delete did not ask again";
  EXPECT_EQ(document()->nodes.size(), 1u);
  EXPECT_TRUE(host_runs(peer(node.id)));
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return document() && document()->nodes.empty(); }, 60s))
      << "the node is still in the canvas file";
  EXPECT_TRUE(test_support::wait_until([&] { return !host_runs(peer(node.id)); }, 60s))
      << peer(node.id) << " still runs on the host";
  EXPECT_FALSE(asking(corner));
}

}  // namespace
