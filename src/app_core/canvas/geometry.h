#pragma once

// The plain geometry the canvas logic shares. Canvas units unless a caller
// says screen or minimap pixels; y grows downwards.
namespace app_core {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// An axis-aligned rectangle: top-left corner and size.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace app_core
