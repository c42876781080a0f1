#pragma once

#include <string>
#include <variant>

// The element a page operation acts on: a ref from the latest snapshot
// ("e3", without the "@"), a CSS selector, or a point in CSS pixels of the
// top-level viewport.
namespace cdp {

struct Target {
  struct Ref {
    std::string name;
    friend bool operator==(const Ref&, const Ref&) = default;
  };
  struct Css {
    std::string selector;
    friend bool operator==(const Css&, const Css&) = default;
  };
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  std::variant<Ref, Css, Point> value;

  friend bool operator==(const Target&, const Target&) = default;
};

// The JavaScript expression that yields the target's element, or null.
// Agents' texts enter it only as JSON string literals.
std::string finder(const Target& target);

// How a missing-element error names the target: "@e3", the selector, or
// the point.
std::string missing(const Target& target);

}  // namespace cdp
