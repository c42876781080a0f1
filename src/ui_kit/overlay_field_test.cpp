#include "ui_kit/overlay_field.h"

#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"

namespace ui_kit::primitives {
namespace {

// A 200-pixel wide column holding one field row, the field a block as wide
// as it is let be, as a text field is.
struct Framed {
  explicit Framed(gui::Cx<Framed>&) {}
  gui::Element render(gui::Window&, gui::Cx<Framed>&) {
    gui::Block row = overlay_field(gui::block().id("field").w_full().h_full(), ui_tokens::Palette::dark(), 34);
    row.id("row");
    gui::Block root;
    root.column().width(200).padding(10).child(std::move(row));
    return root;
  }
};

TEST(OverlayField, TheFieldFillsTheRowAcrossInsideItsBorderAndMargins) {
  gui::testing::TestApp t;
  auto v = t.app().create<Framed>();
  auto w = t.open_window({300, 100}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  const auto row = w.find("#row");
  const auto field = w.find("#field");
  ASSERT_TRUE(row && field);
  EXPECT_FLOAT_EQ(row->bounds.size.height, 34);
  EXPECT_FLOAT_EQ(row->bounds.size.width, 180);
  EXPECT_FLOAT_EQ(field->bounds.left(), row->bounds.left() + 1 + 8);
  EXPECT_FLOAT_EQ(field->bounds.right(), row->bounds.right() - 1 - 8);
}

}  // namespace
}  // namespace ui_kit::primitives
