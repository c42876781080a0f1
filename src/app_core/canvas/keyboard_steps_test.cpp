// Tab stepping, the camera after a step, and the saved-view keys.
#include "app_core/canvas/keyboard_steps.h"

#include <gtest/gtest.h>

#include "app_core/canvas/canvas_order.h"
#include "app_core/testing/test_util.h"

namespace app_core::canvas::steps {
namespace {

using fixture::id;
using fixture::ids;

TEST(KeyboardSteps, TabGoesThroughTheReadingOrderAndWraps) {
  // Two rows: 2 and 3 share a row with 1 (tops within 24), 4 lies below.
  const auto doc = fixture::canvas({fixture::note(4, "D", 0, 500), fixture::note(3, "C", 900, 10),
                                    fixture::note(1, "A", 0, 0), fixture::note(2, "B", 450, -10)});
  const auto order = order::reading_order(doc);
  ASSERT_EQ(order, ids({1, 2, 3, 4}));
  struct Case {
    std::set<model::NodeId> selection;
    bool forward;
    uint64_t expected;
  } cases[] = {
      {{}, true, 1},                // nothing selected: the first
      {{}, false, 4},               // ... or the last
      {{id(1)}, true, 2},           // the next in the row
      {{id(3)}, true, 4},           // the row's end goes to the next row
      {{id(4)}, true, 1},           // the last wraps to the first
      {{id(1)}, false, 4},          // the first wraps back to the last
      {{id(1), id(2)}, true, 1},    // several selected: the first
      {{id(1), id(2)}, false, 4},
      {{id(99)}, true, 1},          // a node out of the order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_target(order, c.selection, c.forward), id(c.expected))
        << c.selection.size() << " selected, forward " << c.forward;
  }
  EXPECT_EQ(step_target({}, {}, true), std::nullopt);
}

TEST(KeyboardSteps, ANodePartlyOutOfViewIsCentredAtTheSameZoom) {
  Camera camera;
  camera.zoom = 2;  // a 1000 × 800 viewport shows 500 × 400 canvas units
  EXPECT_FALSE(bring_into_view(camera, {1000, 800}, {0, 0, 500, 400}));  // touching the edges is inside
  EXPECT_EQ(camera.x, 0);
  EXPECT_TRUE(bring_into_view(camera, {1000, 800}, {450, 100, 100, 100}));
  EXPECT_EQ(camera.zoom, 2);
  EXPECT_EQ(camera.x, 500 - 250);
  EXPECT_EQ(camera.y, 150 - 200);
}

TEST(KeyboardSteps, AltAndADigitNameAView) {
  struct Case {
    const char* key;
    Held held;
    std::optional<ViewKey> expected;
  } cases[] = {
      {"3", {.alt = true}, ViewKey{3, false}},
      {"3", {.alt = true, .control = true}, ViewKey{3, true}},
      {"9", {.alt = true, .platform = true}, ViewKey{9, true}},
      {"1", {.alt = true}, ViewKey{1, false}},
      {"0", {.alt = true}, std::nullopt},  // not a view key
      {"3", {.alt = true, .shift = true}, std::nullopt},
      {"3", {.control = true}, std::nullopt},
      {"a", {.alt = true}, std::nullopt},
      {"f3", {.alt = true}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(view_key(c.key, c.held), c.expected) << c.key;
}

TEST(KeyboardSteps, SavedViewNotices) {
  EXPECT_EQ(view_saved(3), "View 3 saved · Alt+3 returns here");
  EXPECT_EQ(no_view(3), "No view 3 yet · Ctrl+Alt+3 saves one");
  EXPECT_EQ(view_deleted(7), "View 7 deleted");
}

}  // namespace
}  // namespace app_core::canvas::steps
