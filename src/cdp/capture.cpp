/*
 * Captures a page as base64 image data, either a plain PNG or a JPEG frame with the page's
 * address, title and size. frame() first evaluates one script for the geometry, then asks for a
 * capture clipped and scaled by those numbers. These are two separate calls, so a page that
 * scrolls or navigates in between can yield a picture that differs from the values beside it.
 */
#include <algorithm>
#include <cmath>

#include "cdp/message.h"
#include "cdp/page.h"

namespace cdp {

namespace {

// The address, title, viewport size and the visible area's page offsets.
constexpr std::string_view kView =
    "[location.href, document.title, innerWidth, innerHeight, "
    "window.visualViewport ? visualViewport.pageLeft : scrollX, "
    "window.visualViewport ? visualViewport.pageTop : scrollY]";

// A missing or non-numeric item reads as 0, which serves as an offset; frame() refuses it as a
// width or height.
double number_at(const json::Tree& items, std::size_t at) {
  if (!items.is_array() || at >= items.size() || !items[at].is_number()) return 0;
  return items[at].get<double>();
}

std::string text_at(const json::Tree& items, std::size_t at) {
  if (!items.is_array() || at >= items.size() || !items[at].is_string()) return {};
  return items[at].get<std::string>();
}

// JSON has no infinities: such a number goes out as null.
json::Tree finite(double value) { return std::isfinite(value) ? json::Tree(value) : json::Tree(nullptr); }

std::uint32_t rounded(double value) {
  const double r = std::round(value);
  // The negated test also catches NaN. The range is checked before the cast, because converting a
  // double that does not fit is undefined: 1279.6 gives 1280, 4294967296.0 gives 0.
  if (!(r >= 0) || r > 4294967295.0) return 0;
  return static_cast<std::uint32_t>(r);
}

Result<std::string> image_data(const Result<json::Tree>& reply) {
  if (!reply) return std::unexpected(reply.error());
  auto data = message::text_member(*reply, "data");
  if (!data) return std::unexpected(CdpError::protocol("no screenshot data"));
  return std::move(*data);
}

}  // namespace

Result<std::string> Page::capture(std::string_view format, std::optional<std::uint8_t> quality) {
  json::Tree params = json::Tree::object();
  params["format"] = std::string(format);
  if (quality) params["quality"] = *quality;
  return image_data(call("Page.captureScreenshot", std::move(params)));
}

Result<std::string> Page::screenshot() { return capture("png", std::nullopt); }

Result<Frame> Page::frame(std::uint8_t quality, std::uint32_t max_width) {
  auto view = evaluate(kView);
  if (!view) return std::unexpected(view.error());
  // Text that does not parse becomes null, whose items all read as 0, so it ends in the viewport
  // error below.
  const json::Tree items = json::parse_tree(*view).value_or(json::Tree(nullptr));
  const double width = number_at(items, 2);
  const double height = number_at(items, 3);
  if (!(width >= 1) || !(height >= 1)) return std::unexpected(CdpError::protocol("the page has no viewport"));

  // Exactly the visible area, scaled down by the browser to the width asked
  // for and never enlarged: frames are taken over and over for a live view.
  json::Tree clip = json::Tree::object();
  clip["x"] = finite(number_at(items, 4));
  clip["y"] = finite(number_at(items, 5));
  clip["width"] = finite(width);
  clip["height"] = finite(height);
  // For a view 1280 wide, a max_width of 640 gives 0.5, and 1920 gives 1.5, cut to 1.0. A
  // max_width of 0 counts as 1, which keeps the scale above zero.
  clip["scale"] = finite(std::min(1.0, static_cast<double>(max_width == 0 ? 1 : max_width) / width));
  json::Tree params = json::Tree::object();
  params["format"] = "jpeg";
  params["quality"] = std::min<std::uint8_t>(quality, 100);
  params["optimizeForSpeed"] = true;
  params["clip"] = std::move(clip);
  auto data = image_data(call("Page.captureScreenshot", std::move(params)));
  if (!data) return std::unexpected(data.error());

  // The size is the viewport's, not the scaled picture's: a 1280-wide view captured at 0.5 still
  // reports 1280.
  return Frame{
      .jpeg_base64 = std::move(*data),
      .url = text_at(items, 0),
      .title = text_at(items, 1),
      .width = rounded(width),
      .height = rounded(height),
  };
}

}  // namespace cdp
