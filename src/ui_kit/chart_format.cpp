/*
 * Turns amounts into short display text, choosing the form by the rounded figure where rounding
 * could carry it over a limit. Tests written as !(x > 0) also send NaN to the zero or dash forms.
 */
#include "ui_kit/chart_format.h"

#include <fmt/format.h>

#include <cmath>

namespace ui_kit::charts {

std::string money(double x) {
  if (!(x > 0)) return "$0.00";
  double r = std::round(x * 100) / 100;
  if (r < 0.01) return "<$0.01";
  if (r < 1000) return fmt::format("${:.2f}", r);
  std::string digits = fmt::format("{:.0f}", std::round(x));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return "$" + out;
}

std::string compact(double x) {
  double a = std::round(x);
  if (!(a > 0)) a = 0;
  if (a < 1000) return fmt::format("{:.0f}", a);
  double k = a / 1000;
  // 9949 gives 9.9 and prints 9.9k, while 9960 rounds to 10.0 and falls through to the form
  // without decimals, 10k.
  if (std::round(k * 10) / 10 < 10) return fmt::format("{:.1f}k", k);
  if (std::round(k) < 1000) return fmt::format("{:.0f}k", k);
  double m = a / 1e6;
  if (std::round(m * 10) / 10 < 1000) return fmt::format("{:.1f}M", m);
  return fmt::format("{:.1f}B", a / 1e9);
}

std::string percent(double part, double whole) {
  if (!(whole > 0)) return "\xe2\x80\x94";
  double c = part / whole * 100;
  if (!(c > 0)) return "0%";
  if (c < 0.5) return "<1%";
  if (part < whole && c >= 99.5) return ">99%";
  return fmt::format("{:.0f}%", c);
}

}  // namespace ui_kit::charts
