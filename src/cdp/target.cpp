#include "cdp/target.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "cdp/page_scripts.h"

namespace cdp {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Plain decimal with the fewest digits that read back to the same value
// ("100", "100.5", never an exponent), so the point reads the same in the
// page and in an error text.
std::string plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace

std::string finder(const Target& target) {
  return std::visit(
      Overloaded{
          [](const Target::Ref& ref) {
            return "((window.__korvale && window.__korvale.refs.get(" + scripts::js_string(ref.name) + ")) || null)";
          },
          [](const Target::Css& css) { return "document.querySelector(" + scripts::js_string(css.selector) + ")"; },
          [](const Target::Point& point) -> std::string {
            // No element sits at a point that is not a number; the page would
            // throw a type error instead of answering null.
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) return "null";
            return "document.elementFromPoint(" + plain_number(point.x) + ", " + plain_number(point.y) + ")";
          },
      },
      target.value);
}

std::string missing(const Target& target) {
  return std::visit(Overloaded{
                        [](const Target::Ref& ref) {
                          return "@" + ref.name + ": the ref is stale (the page changed); take a new snapshot";
                        },
                        [](const Target::Css& css) { return css.selector; },
                        [](const Target::Point& point) { return plain_number(point.x) + "," + plain_number(point.y); },
                    },
                    target.value);
}

}  // namespace cdp
