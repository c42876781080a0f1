/*
 * Carries out user-like actions on a page by running small scripts on an element and sending mouse
 * events over DevTools. Pointer actions first turn their target into a point with centre() and
 * then dispatch events there; text actions select the old content before a key press or typed text
 * replaces it. Errors of a step are passed on at once, except in click(), which still sends the
 * release after a failed press. Where a script answers with a word instead of a plain result, that
 * answer decides between going on and refusing.
 */
#include <cmath>
#include <string>

#include "cdp/page.h"
#include "cdp/page_scripts.h"
#include "platform/json/tree.h"

namespace cdp {

namespace {

// DevTools takes null for a coordinate it cannot use; a non-finite number
// has no JSON form at all.
json::Tree coordinate(double value) { return std::isfinite(value) ? json::Tree(value) : json::Tree(nullptr); }

// A number of a page's JSON answer, integers included.
std::optional<double> number_at(const json::Tree& list, size_t index) {
  // The type and the length are tested before the element is touched, so a null, a short list or a
  // non-number gives nullopt.
  if (!list.is_array() || list.size() <= index || !list[index].is_number()) return std::nullopt;
  return list[index].get<double>();
}

// A failed call stays an error, but text that is not JSON becomes null. number_at() then finds no
// number in it, and the caller decides what that means.
Result<json::Tree> read_json(const Result<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  auto tree = json::parse_tree(*text);
  return tree ? *tree : json::Tree(nullptr);
}

}  // namespace

Result<Point> Page::centre(const Target& target) {
  // A point is taken as it is: no script runs, so nothing is looked up or scrolled into view.
  if (const auto* point = std::get_if<Target::Point>(&target.value)) return Point{point->x, point->y};
  auto pair = read_json(on_element(target, scripts::kCentre));
  if (!pair) return std::unexpected(pair.error());
  const auto x = number_at(*pair, 0);
  const auto y = number_at(*pair, 1);
  // One coordinate is no use alone: an answer such as [12, null] counts as no element.
  if (!x || !y) return std::unexpected(CdpError::no_element(missing(target)));
  return Point{*x, *y};
}

Result<void> Page::mouse(std::string_view type, double x, double y) {
  json::Tree params = json::Tree::object();
  params["type"] = type;
  params["x"] = coordinate(x);
  params["y"] = coordinate(y);
  params["button"] = "left";
  params["clickCount"] = 1;
  if (auto sent = call("Input.dispatchMouseEvent", std::move(params)); !sent) return std::unexpected(sent.error());
  return {};
}

Result<void> Page::click(const Target& target) {
  auto at = centre(target);
  if (!at) return std::unexpected(at.error());
  // The pointer is moved there first. When this fails nothing has been pressed, so returning
  // without a release is fine.
  if (auto moved = mouse("mouseMoved", at->x, at->y); !moved) return moved;
  // Once the press may have reached the page the release must follow, even
  // when the press's answer failed or the first release did not go through:
  // a button left held down would turn every later move into a drag.
  auto pressed = mouse("mousePressed", at->x, at->y);
  auto released = mouse("mouseReleased", at->x, at->y);
  // The release is tried twice at most, and not again after a connection error.
  if (!released && released.error().kind != CdpError::Kind::Connection) {
    released = mouse("mouseReleased", at->x, at->y);
  }
  // The press's error comes first, even when the release failed as well.
  if (!pressed) return pressed;
  return released;
}

Result<void> Page::hover(const Target& target) {
  auto at = centre(target);
  if (!at) return std::unexpected(at.error());
  return mouse("mouseMoved", at->x, at->y);
}

Result<void> Page::focus(const Target& target) {
  if (auto done = on_element(target, scripts::kFocus); !done) return std::unexpected(done.error());
  return {};
}

Result<std::string> Page::text(const Target& target) { return on_element(target, scripts::kText); }

Result<std::string> Page::html() { return evaluate(scripts::kHtml); }

Result<bool> Page::checked(const Target& target) {
  auto value = on_element(target, scripts::kChecked);
  if (!value) return std::unexpected(value.error());
  // Any answer other than "true" reads as unchecked.
  return *value == "true";
}

Result<void> Page::check(const Target& target, bool wanted) {
  auto now = checked(target);
  if (!now) return std::unexpected(now.error());
  // A click toggles the box, so clicking one that is already as wanted would undo it. The state is
  // not read again after the click.
  if (*now == wanted) return {};
  return click(target);
}

Result<void> Page::select_all(const std::optional<Target>& target) {
  auto done = target ? on_element(*target, scripts::kSelectAll) : evaluate(scripts::select_all_focused());
  if (!done) return std::unexpected(done.error());
  return {};
}

Result<void> Page::clear(const std::optional<Target>& target) {
  // Backspace deletes the selection, so the selection has to be made first and a failure must stop
  // here.
  if (auto selected = select_all(target); !selected) return selected;
  return press_key("Backspace", Modifiers{});
}

Result<void> Page::fill(const Target& target, std::string_view text) {
  // Typing into anything else would do nothing and still look done.
  auto takes = on_element(target, scripts::kTakesText);
  if (!takes) return std::unexpected(takes.error());
  // The script answers "field" for something that can be filled; any other answer is the reason,
  // and becomes the error's message unchanged.
  if (*takes != "field") return std::unexpected(CdpError::refused(*takes));
  if (auto selected = select_all(target); !selected) return selected;
  // Inserting text replaces the selection; nothing to insert must still
  // remove it.
  if (text.empty()) return press_key("Backspace", Modifiers{});
  return type_text(text);
}

Result<std::string> Page::select(const Target& target, std::string_view option) {
  auto label = on_element(target, scripts::choose_option(option));
  if (!label) return std::unexpected(label.error());
  // Two different refusals: a fixed word when the element is no list, an empty label when no
  // option matched.
  if (*label == scripts::kNotAList) return std::unexpected(CdpError::refused("the element is not a list"));
  if (label->empty()) return std::unexpected(CdpError::refused("no option \"" + std::string(option) + "\""));
  return label;
}

Result<void> Page::scroll(const std::optional<Target>& target, double dx, double dy) {
  Point at;
  if (target) {
    auto centred = centre(*target);
    if (!centred) return std::unexpected(centred.error());
    at = *centred;
  } else {
    auto size = read_json(evaluate(scripts::kViewport));
    if (!size) return std::unexpected(size.error());
    // Without a target the wheel turns over the middle of the view: [1280, 800] gives (640, 400).
    // A size that cannot be read counts as 0.
    at = Point{number_at(*size, 0).value_or(0) / 2, number_at(*size, 1).value_or(0) / 2};
  }
  json::Tree params = json::Tree::object();
  params["type"] = "mouseWheel";
  params["x"] = coordinate(at.x);
  params["y"] = coordinate(at.y);
  params["deltaX"] = coordinate(dx);
  params["deltaY"] = coordinate(dy);
  if (auto sent = call("Input.dispatchMouseEvent", std::move(params)); !sent) return std::unexpected(sent.error());
  // The call returns only once this script has answered. Its failure is reported although the
  // wheel event has already been sent.
  if (auto painted = evaluate(scripts::kTwoFrames); !painted) return std::unexpected(painted.error());
  return {};
}

}  // namespace cdp
