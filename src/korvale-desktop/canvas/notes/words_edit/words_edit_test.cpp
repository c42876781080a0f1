// Editing the words of labels and text blocks in place: the view's edit on a
// real session (what it starts from, what ends it, what is stored and what
// the core refuses), and the gesture on a real surface over the view, where
// a double-click starts the edit and a press on the canvas stores it.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
using model::NodeKind;
using test_support::TempDir;

model::registry::VirtualCanvas entry_of() { return korvale_desktop::testing::main_canvas_entry(); }

// A canvas with a label without words, a text block with words, a locked
// label and a terminal.
struct WordsFixture {
  TempDir temp;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  NodeId label{}, block{}, locked{}, terminal{};

  WordsFixture() : WordsFixture(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit WordsFixture(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    view = CanvasView::create(OpenedDocument{fresh_document(entry_of(), "Home"), temp / "S.json", false}, entry_of(),
                              ViewDeps{.hub = hub});
    view->apply({cmd::AddNode{"Heading", {96, 96, 240, 48}, NodeKind::Label},
                 cmd::AddNode{"Block", {96, 240, 320, 160}, NodeKind::TextBlock},
                 cmd::AddNode{"Fixed", {480, 96, 240, 48}, NodeKind::Label},
                 cmd::AddNode{"Shell", {480, 240, 480, 440}, NodeKind::Terminal}});
    const auto& nodes = view->document().nodes;
    label = nodes.at(0).id;
    block = nodes.at(1).id;
    locked = nodes.at(2).id;
    terminal = nodes.at(3).id;
    view->apply({cmd::SetText{block, "Some words"}, cmd::SetText{locked, "Kept"}, cmd::LockNodes{{locked}, true}});
    EXPECT_EQ(view->notice().text(), std::nullopt);
  }
  const model::StoredNode& node(NodeId id) const { return *view->document().find_node(id); }
};

TEST(WordsEdit, StartsFromTheWordsOrTheNameWhenThereAreNone) {
  WordsFixture f;
  f.view->notes().start_words(f.label);
  ASSERT_TRUE(f.view->notes().words_edit());
  EXPECT_EQ(f.view->notes().words_edit()->node, f.label);
  EXPECT_EQ(f.view->notes().words_edit()->text, "Heading");
  EXPECT_EQ(f.view->notes().words_edit()->rows, 3u);
  EXPECT_EQ(f.view->notes().words_edit()->label, "Label text");
  // Finishing unchanged stores the name as the label's words.
  EXPECT_EQ(f.view->notes().finish_words(), std::nullopt);
  EXPECT_EQ(f.node(f.label).drawing_text, "Heading");

  f.view->notes().start_words(f.block);
  ASSERT_TRUE(f.view->notes().words_edit());
  EXPECT_EQ(f.view->notes().words_edit()->text, "Some words");
  EXPECT_EQ(f.view->notes().words_edit()->rows, 8u);
  EXPECT_EQ(f.view->notes().words_edit()->label, "Text");
}

TEST(WordsEdit, LockedNodesAndOtherKindsStartNothing) {
  WordsFixture f;
  for (NodeId id : {f.locked, f.terminal, NodeId{999}}) {
    f.view->notes().start_words(id);
    EXPECT_FALSE(f.view->notes().words_edit()) << id.value;
  }
  // Nor do they drop an edit that runs.
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words("typed");
  f.view->notes().start_words(f.locked);
  ASSERT_TRUE(f.view->notes().words_edit());
  EXPECT_EQ(f.view->notes().words_edit()->node, f.block);
  EXPECT_EQ(f.view->notes().words_edit()->text, "typed");
}

TEST(WordsEdit, CancellingAfterTypingStoresNothing) {
  WordsFixture f;
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words("Other words");
  f.view->notes().cancel_words();
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.block).drawing_text, "Some words");
  // The edit has ended: finishing now stores nothing either.
  EXPECT_EQ(f.view->notes().finish_words(), std::nullopt);
  EXPECT_EQ(f.node(f.block).drawing_text, "Some words");
}

TEST(WordsEdit, FinishingStoresTheWordsThroughOneCommand) {
  WordsFixture f;
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words("First line\nsecond line");
  EXPECT_EQ(f.view->notes().finish_words(), std::nullopt);
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.block).drawing_text, "First line\nsecond line");
  // One command: one undo brings the earlier words back.
  f.view->apply({cmd::Undo{}});
  EXPECT_EQ(f.node(f.block).drawing_text, "Some words");

  // A blank text clears the words.
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words("  \n ");
  f.view->notes().finish_words();
  EXPECT_EQ(f.node(f.block).drawing_text, std::nullopt);
}

TEST(WordsEdit, TooLongWordsAreRefusedWithTheLimitAndTheEditEnds) {
  WordsFixture f;
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words(std::string(4001, 'w'));
  EXPECT_EQ(f.view->notes().finish_words(), "Text must be 4000 characters or fewer");
  EXPECT_EQ(f.view->notice().text(), "Text must be 4000 characters or fewer");
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.block).drawing_text, "Some words");

  // 4000 characters, some of them two bytes long, are within the limit.
  f.view->notes().start_words(f.block);
  std::string most;
  for (int i = 0; i < 2000; ++i) most += "é!";
  f.view->notes().edit_words(most);
  EXPECT_EQ(f.view->notes().finish_words(), std::nullopt);
  EXPECT_EQ(f.node(f.block).drawing_text, most);
}

TEST(WordsEdit, ANewStartDropsTheRunningEditUnstored) {
  WordsFixture f;
  f.view->notes().start_words(f.block);
  f.view->notes().edit_words("never stored");
  const uint64_t first = f.view->notes().words_edit()->serial;
  f.view->notes().start_words(f.label);
  ASSERT_TRUE(f.view->notes().words_edit());
  EXPECT_EQ(f.view->notes().words_edit()->node, f.label);
  EXPECT_EQ(f.view->notes().words_edit()->text, "Heading");
  EXPECT_NE(f.view->notes().words_edit()->serial, first);
  EXPECT_EQ(f.node(f.block).drawing_text, "Some words");
  // Starting again on the same node is a new edit too, from the stored words.
  f.view->notes().start_words(f.label);
  EXPECT_GT(f.view->notes().words_edit()->serial, first + 1);
}

// The surface over the real view, as the window has it.
struct SurfaceFixture : WordsFixture {
  SurfaceFixture() {
    ui_kit::icon::Assets::install(t.app());
    surface::bind_keys(t.app());
    ui_kit::text_area_field::bind_keys(t.app());
    auto port =
        std::make_shared<ViewPort>(view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
    surface = t.app().create<surface::CanvasSurface>(
        surface_ports(port, std::make_shared<HubTerminals>(view->shared_agents())));
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    w->window().refresh();
    t.run_until_parked();
  }
  // The window point of a canvas point.
  gui::Point at(float x, float y) {
    const app_core::Point p = view->controller().camera.to_screen({x, y});
    return {p.x, p.y};
  }
  gui::testing::TestApp t;
  gui::Handle<surface::CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

TEST(WordsEdit, ADoubleClickStartsAndAPressOnTheCanvasStoresTheTypedWords) {
  SurfaceFixture f;
  f.w->click(f.at(150, 300), gui::MouseButton::Left, 2);
  ASSERT_TRUE(f.view->notes().words_edit());
  EXPECT_EQ(f.view->notes().words_edit()->node, f.block);
  f.w->key("ctrl-a");
  f.w->type("Typed here");
  EXPECT_EQ(f.view->notes().words_edit()->text, "Typed here");
  // A press inside the field is the field's own.
  f.w->click(f.at(150, 260));
  ASSERT_TRUE(f.view->notes().words_edit());
  f.w->click(f.at(1200, 800));
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.block).drawing_text, "Typed here");
}

TEST(WordsEdit, EnterStoresAndEscapeDropsWhatTheFieldHolds) {
  SurfaceFixture f;
  f.w->click(f.at(150, 120), gui::MouseButton::Left, 2);
  ASSERT_TRUE(f.view->notes().words_edit());
  f.w->key("ctrl-a");
  f.w->type("Title words");
  f.w->key("enter");
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.label).drawing_text, "Title words");

  f.w->click(f.at(150, 120), gui::MouseButton::Left, 2);
  ASSERT_TRUE(f.view->notes().words_edit());
  f.w->type(" and more");
  f.w->key("escape");
  EXPECT_FALSE(f.view->notes().words_edit());
  EXPECT_EQ(f.node(f.label).drawing_text, "Title words");

  // A locked label and a terminal start no edit.
  f.w->click(f.at(520, 120), gui::MouseButton::Left, 2);
  f.w->click(f.at(600, 400), gui::MouseButton::Left, 2);
  EXPECT_FALSE(f.view->notes().words_edit());
}

}  // namespace
}  // namespace korvale_desktop::canvas
