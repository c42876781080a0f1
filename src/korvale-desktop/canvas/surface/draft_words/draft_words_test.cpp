#include "korvale-desktop/canvas/surface/draft_words/draft_words.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::surface {
namespace {

TEST(DraftWords, ALayerIsNamedOnlyWhereOneIsShown) {
  const struct {
    bool layer_shown;
    std::optional<std::string> machine;
    std::string status;
    std::string_view start;
  } cases[] = {
      {true, std::nullopt, "Draft in this layer · right-click → Start in this layer", "Start in this layer"},
      // Base, after a Detach for one.
      {false, std::nullopt, "Draft · right-click → Start to run it", "Start"},
      // A node on an attached machine: the layers are hidden.
      {false, "lab", "Draft · right-click → Start to run it on lab", "Start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(draft_status(c.layer_shown, c.machine), c.status);
    EXPECT_EQ(start_draft_label(c.layer_shown), c.start);
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
