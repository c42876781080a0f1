// The context menu of korvale-desktop driven through the X server: the
// agents list under the pointer, and a shared file deleted from its card.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// The middle of a row of the menu whose top edge is `top`: 28 pixels each,
// inside a frame of one and a padding of four.
int row_middle(int top, int row) { return top + 5 + 28 * row + 14; }

// The agents list opens beside the menu when the pointer comes onto "New
// agent here", and closes a moment after the pointer went to another entry.
TEST_F(DesktopCanvas, TheAgentsListOpensOnHoverAndClosesAfterThePointerLeftIt) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled(3s);
  const ScreenPoint press = area_point(200, 150);
  ASSERT_TRUE(open_menu(press)) << "no menu was drawn";
  // A right click looks for agent programs again and the welcome card says
  // so for a moment: the menu is measured once that is over.
  x_->key(XK_Escape);
  settled(2500ms);
  const auto menu = open_menu(press);
  ASSERT_TRUE(menu) << "no menu was drawn";
  const auto [wx, wy] = x_->origin(window_);
  // Where the list shows: right of the menu, beside its first row (over
  // the welcome card, whose face is the list's colour: its frame and text
  // tell it).
  const e2e::Shot closed = settled();
  const auto list_shows = [&] {
    const e2e::Shot now = x_->shot(window_);
    for (int y = menu->top + 4; y < menu->top + 4 + 36; ++y) {
      for (int x = menu->right + 2; x < menu->right + 2 + 180; ++x) {
        if (now.at(x, y) != closed.at(x, y)) return true;
      }
    }
    return false;
  };

  x_->move(wx + menu->left + 40, wy + row_middle(menu->top, 0));
  ASSERT_TRUE(test_support::wait_until(list_shows, 60s)) << "hovering New agent here opened no list";
  settled().save(fs::temp_directory_path() / "korvale_desktop_agents_list.ppm");

  // Onto "Fit all", the last row: the list goes by itself, the menu stays.
  x_->move(wx + menu->left + 40, wy + row_middle(menu->top, 8));
  ASSERT_TRUE(test_support::wait_until([&] { return !list_shows(); }, 60s))
      << "the list stayed after the pointer left it";
  // The menu is still there, as it was.
  const e2e::Shot after = settled();
  const int middle_row = row_middle(menu->top, 4);
  EXPECT_EQ(after.at(menu->left + 100, middle_row), closed.at(menu->left + 100, middle_row)) << "the menu changed";
}

// "Delete shared file…" on the card of a file in .korvale/files: a question
// first, then the file is deleted from the project and its card from the
// canvas file.
TEST_F(DesktopCanvas, ASharedFileIsDeletedFromItsCardsMenuAfterTheQuestion) {
  const fs::path project = dir_.path() / "project";
  const fs::path stored = project / ".korvale" / "files" / "notes.txt";
  test_support::write_file(stored, "shared with the agents\n");

  // A first run writes the canvas file; it is then made to hold the card,
  // in a canvas whose project is the folder above.
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";
  stop_desktop();
  auto doc = document();
  ASSERT_TRUE(doc);
  model::StoredNode card;
  card.id = NodeId{doc->next_node_id};
  card.kind = model::NodeKind::ProjectFile;
  card.title = "notes.txt";
  card.x = 60;
  card.y = 60;
  card.width = 432;
  card.height = 336;
  card.project_file_path = ".korvale/files/notes.txt";
  doc->nodes = {card};
  doc->next_node_id = card.id.value + 1;
  doc->workspace.project_root = project.string();
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  // On its header, clear of the file's text.
  const ScreenPoint on_card = at(*doc, card.x + card.width / 2, card.y + 12);
  const auto menu = open_menu(on_card);
  ASSERT_TRUE(menu) << "no menu on the card";
  // Rename, Open in its app, then Delete shared file…; the menu's corner is
  // at the press (the selection drawn on the card changes the shot too).
  x_->click(on_card.x + 40, on_card.y + 5 + 28 * 2 + 14);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no question was asked";
  settled().save(fs::temp_directory_path() / "korvale_desktop_unshare_question.ppm");
  EXPECT_TRUE(fs::exists(stored)) << "deleted before the answer";

  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(stored); }, 60s)) << "the file is still shared";
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        return now && now->find_node(card.id) == nullptr;
      },
      60s))
      << "the card stayed in the canvas file";
  EXPECT_FALSE(asking(corner));
}

}  // namespace
