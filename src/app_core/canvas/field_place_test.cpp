/*
 * Runs the three placement functions through one table of node, camera and expected place, so a
 * new case needs only a new row.
 */
#include "app_core/canvas/field_place.h"

#include <gtest/gtest.h>

namespace app_core::canvas::field_place {
namespace {

// Builds a camera whose screen origin is not zero, so a function that added it would miss every
// expected position.
Camera at(float x, float y, float zoom) {
  Camera c;
  c.x = x;
  c.y = y;
  c.zoom = zoom;
  c.screen_origin = {300, 40};  // the canvas area's corner in the window counts for nothing
  return c;
}

TEST(FieldPlace, FieldsFollowTheirNodeAtEveryCameraAndKeepTheirLeastWidth) {
  struct Case {
    const char* what;
    Place (*place)(const Rect&, const Camera&);
    Rect node;
    Camera camera;
    Place expected;
  };
  // The panned title works out as follows: top (50 - 10) * 2 + (32 * 2 - 30) / 2 = 97, left (100 -
  // 60) * 2 + 22 * 2 = 124, width (300 - 34) * 2 = 532. In the last row 300 * 0.5 = 150 falls
  // short, so the least width 240 holds.
  const Case cases[] = {
      {"title at zoom 1", title_field, {0, 0, 300, 200}, at(0, 0, 1), {1, 22, 266}},
      {"title at zoom 0.5", title_field, {0, 0, 300, 200}, at(0, 0, 0.5f), {-7, 11, 133}},
      {"narrow title reaches past the node", title_field, {0, 0, 100, 80}, at(0, 0, 1), {1, 22, 120}},
      {"title after a pan and a zoom", title_field, {100, 50, 300, 200}, at(60, 10, 2), {97, 124, 532}},
      {"address", address_field, {0, 0, 300, 200}, at(0, 0, 1), {29, 8, 284}},
      {"narrow address", address_field, {0, 0, 100, 80}, at(0, 0, 1), {29, 8, 160}},
      {"address at zoom 2", address_field, {10, 20, 300, 200}, at(0, 0, 2), {113, 36, 568}},
      {"words", words_field, {0, 0, 300, 200}, at(0, 0, 1), {0, 0, 300}},
      {"narrow words", words_field, {0, 0, 100, 80}, at(0, 0, 1), {0, 0, 240}},
      {"words after a pan", words_field, {100, 50, 300, 200}, at(60, 10, 0.5f), {20, 20, 240}},
  };
  for (const Case& c : cases) {
    const Place got = c.place(c.node, c.camera);
    EXPECT_FLOAT_EQ(got.top, c.expected.top) << c.what;
    EXPECT_FLOAT_EQ(got.left, c.expected.left) << c.what;
    EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.what;
  }
}

}  // namespace
}  // namespace app_core::canvas::field_place
