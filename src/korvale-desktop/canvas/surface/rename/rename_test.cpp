// Renaming a node in place through the window: F2 on the one selected node,
// the title field over it, and what Enter, Escape and a press elsewhere do
// to the canvas document.
#include <gtest/gtest.h>

#include "app_core/canvas/field_place.h"
#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::node;
using app_core::fixture::terminal;
using model::NodeKind;

struct Rig : testing::SurfaceRig {
  explicit Rig(model::WorkspaceDocument doc) : SurfaceRig(std::move(doc), {.text_fields = true}) { redraw(); }
  const std::string& title(uint64_t n) { return node(n)->title; }
  // Selects the node by its header and presses F2.
  void rename(uint64_t n) {
    port->controller().select_only(id(n));
    win().window().focus(view().focus().canvas());
    win().key("f2");
  }
  size_t steps() { return port->session().core.history().undo_size(); }
};

model::WorkspaceDocument every_kind() {
  auto locked = terminal(2, "Locked", 700, 96, 480, 432);
  locked.locked = true;
  return canvas({terminal(1, "Shell", 96, 96, 480, 432), std::move(locked),
                 node(3, NodeKind::Rectangle, "Box", 96, 600), terminal(4, "Other", 1300, 96, 480, 432)});
}

TEST(RenameInPlace, F2OpensTheTitleFieldOnlyForOneRenamableNode) {
  Rig r(every_kind());
  struct Case {
    const char* what;
    std::set<model::NodeId> selection;
    bool opens;
  };
  const Case cases[] = {
      {"nothing selected", {}, false}, {"two nodes", {id(1), id(4)}, false}, {"a locked terminal", {id(2)}, false},
      {"a rectangle", {id(3)}, false}, {"one terminal", {id(1)}, true},
  };
  for (const Case& c : cases) {
    r.port->controller().selection = c.selection;
    r.win().window().focus(r.view().focus().canvas());
    r.win().key("f2");
    EXPECT_EQ(r.win().find("#rename-field").has_value(), c.opens) << c.what;
  }
  // The field holds the title, is named for it and has the keyboard.
  EXPECT_EQ(r.title_field_text(), "Shell");
  const auto field = r.win().find(gui::Role::TextInput, "Node title");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->focused);
  // It lies in the node's header at the camera in force.
  const auto& camera = r.port->controller().camera;
  const auto place = app_core::canvas::field_place::title_field({96, 96, 480, 432}, camera);
  const auto box = r.win().find("#rename-field");
  EXPECT_FLOAT_EQ(box->bounds.origin.x, r.view().area()->origin.x + place.left);
  EXPECT_FLOAT_EQ(box->bounds.origin.y, r.view().area()->origin.y + place.top);
  EXPECT_FLOAT_EQ(box->bounds.size.width, place.width);
}

// A double click on a node's title bar opens its title field; on a
// terminal's body it selects a word, and on a locked node's bar nothing.
TEST(RenameInPlace, ADoubleClickOnATitleBarOpensTheTitleField) {
  struct Case {
    const char* what;
    app_core::Point at;  // canvas point
    bool opens;
    const char* text;
  };
  const Case cases[] = {
      {"a terminal's title bar", {300, 110}, true, "Shell"},
      {"a terminal's body", {300, 300}, false, ""},
      {"a locked terminal's title bar", {900, 110}, false, ""},
      {"the empty canvas", {640, 700}, false, ""},
  };
  for (const Case& c : cases) {
    Rig r(every_kind());
    const auto p = r.port->controller().camera.to_screen(c.at);
    r.win().click({p.x, p.y}, gui::MouseButton::Left, 1);
    r.win().click({p.x, p.y}, gui::MouseButton::Left, 2);
    EXPECT_EQ(r.win().find("#rename-field").has_value(), c.opens) << c.what;
    if (!c.opens) continue;
    EXPECT_EQ(r.title_field_text(), c.text) << c.what;
    const auto field = r.win().find(gui::Role::TextInput, "Node title");
    ASSERT_TRUE(field) << c.what;
    EXPECT_TRUE(field->focused) << c.what;
  }
}

TEST(RenameInPlace, EnterStoresTheTrimmedTitleAndEscapeOrShiftEnterChangeNothing) {
  Rig r(every_kind());
  r.rename(1);
  r.win().type("  Builds  ");
  r.win().key("shift-enter");
  EXPECT_TRUE(r.win().find("#rename-field")) << "Shift-Enter ends nothing";
  EXPECT_EQ(r.title(1), "Shell");
  r.win().key("enter");
  EXPECT_FALSE(r.win().find("#rename-field"));
  EXPECT_EQ(r.title(1), "Builds");
  EXPECT_TRUE(r.win().window().is_focused(r.view().focus().canvas().id()));

  // Escape drops the edit and gives the keyboard back to the canvas.
  r.rename(1);
  r.win().type("Gone");
  r.win().key("escape");
  EXPECT_FALSE(r.win().find("#rename-field"));
  EXPECT_EQ(r.title(1), "Builds");
  EXPECT_TRUE(r.win().window().is_focused(r.view().focus().canvas().id()));
  EXPECT_EQ(r.port->controller().selection, std::set<model::NodeId>{id(1)}) << "Escape reached the canvas";

  // The same title with spaces around it is no step of its own.
  const size_t before = r.steps();
  r.rename(1);
  r.win().type(" Builds ");
  r.win().key("enter");
  EXPECT_EQ(r.steps(), before);
  EXPECT_EQ(r.title(1), "Builds");
}

TEST(RenameInPlace, ABlankTitleIsRefusedWithItsNoticeAndTheOldTitleStays) {
  for (const bool by_press : {false, true}) {
    for (const char* typed : {"", "   ", "\t \t"}) {
      const std::string what = std::string(by_press ? "a press after " : "Enter after ") + '"' + typed + '"';
      Rig r(every_kind());
      r.rename(1);
      r.win().key("backspace");
      r.win().type(typed);
      if (by_press) {
        r.win().click({700, 800});
      } else {
        r.win().key("enter");
      }
      EXPECT_FALSE(r.win().find("#rename-field")) << what;
      EXPECT_EQ(r.title(1), "Shell") << what;
      EXPECT_EQ(r.view().notice(), "Name cannot be empty") << what;
      const auto shown = r.win().find("#canvas-notice");
      ASSERT_TRUE(shown) << what;
      EXPECT_EQ(shown->name, "Name cannot be empty") << what;
    }
  }
}

TEST(RenameInPlace, TheFieldTakesAtMost64Characters) {
  Rig r(every_kind());
  r.rename(1);
  r.win().type(std::string(70, 'x'));
  EXPECT_EQ(r.title_field_text(), std::string(64, 'x'));
  r.win().key("enter");
  EXPECT_EQ(r.title(1), std::string(64, 'x'));
}

// The window takes a burst of keys before it draws again (a fast typist, a
// paste of keys): the field F2 opens is drawn before the first of them.
TEST(RenameInPlace, KeysTypedInTheSameBurstAsF2ReachTheField) {
  Rig r(every_kind());
  r.port->controller().select_only(id(1));
  r.win().window().focus(r.view().focus().canvas());
  r.t.run_until_parked();
  auto& window = r.win().window();
  const auto f2 = gui::Keystroke::parse("f2");
  ASSERT_TRUE(f2);
  window.handle_input(gui::KeyDownEvent{*f2, false});
  window.handle_input(gui::KeyUpEvent{*f2});
  for (const char* ch : {"N", "e", "w"}) {
    gui::Keystroke ks;
    ks.key = ch;
    ks.key_char = ch;
    window.handle_input(gui::KeyDownEvent{ks, false});
    window.handle_input(gui::TextInputEvent{ch});
    window.handle_input(gui::KeyUpEvent{ks});
  }
  r.t.run_until_parked();
  EXPECT_EQ(r.title_field_text(), "New");
  r.win().key("enter");
  EXPECT_EQ(r.title(1), "New");
}

TEST(RenameInPlace, APressOnTheCanvasStoresTheTitleAndAnotherRenameReplacesTheFirst) {
  Rig r(every_kind());
  r.rename(1);
  r.win().type("First");
  // A rename of another node drops the first one unstored.
  r.rename(4);
  EXPECT_EQ(r.title_field_text(), "Other");
  r.win().type("Fourth");
  r.win().click({700, 800});
  EXPECT_FALSE(r.win().find("#rename-field"));
  EXPECT_EQ(r.title(1), "Shell");
  EXPECT_EQ(r.title(4), "Fourth");

  // A press inside the field is the field's own.
  r.rename(1);
  const auto box = r.win().find("#rename-field");
  ASSERT_TRUE(box);
  r.win().click({box->bounds.origin.x + 20, box->bounds.origin.y + box->bounds.size.height / 2});
  EXPECT_TRUE(r.win().find("#rename-field"));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
