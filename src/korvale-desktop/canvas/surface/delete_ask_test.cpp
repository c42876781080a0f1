// Deleting from the keyboard and from the context menu asks the one
// question of the document port, and only accepting it deletes.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;

TEST(DeleteAsks, TheKeyAndTheMenuAskTheSameQuestionAndOnlyAcceptingDeletes) {
  testing::SurfaceRig rig(canvas({terminal(1, "Busy", 96, 96, 480, 432)}));
  const auto& port = rig.port;
  port->busy = {id(1)};
  auto& w = rig.win();

  // The question's title and its two buttons' words.
  using Shown = std::vector<std::string>;
  auto shown = [&]() -> std::optional<Shown> {
    auto dialog = w.find("#confirm-dialog");
    if (!dialog) return std::nullopt;
    return Shown{dialog->name, w.find("#confirm-keep")->name, w.find("#confirm-accept")->name};
  };
  const Shown expected{"Delete 1 running terminal?", "Keep (Esc)", "Delete (Enter)"};

  w.click({300, 110});
  w.key("delete");
  EXPECT_EQ(shown(), expected);
  w.key("escape");
  EXPECT_FALSE(shown());

  w.click({300, 300}, gui::MouseButton::Right);
  w.click("#m-delete");
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(port->doc().nodes.size(), 1u);
  w.key("enter");
  EXPECT_FALSE(shown());
  EXPECT_TRUE(port->doc().nodes.empty());
  EXPECT_EQ(port->answers, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
