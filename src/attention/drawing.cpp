#include "attention/drawing.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "platform/hash/siphash.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

// Markers in front of a chosen option (> › ❯ ● ○) and the arrows of a line
// that says a cut list goes on (↑ ↓).
constexpr std::array kChoiceMarks = {">"sv, "\u203A"sv, "\u276F"sv, "\u25CF"sv, "\u25CB"sv, "\u2191"sv, "\u2193"sv};
// The choices are looked for among this many rows from the bottom: the
// lowest option of a question sits just above its footer.
constexpr std::size_t kChoiceRows = 24;

// An option of a menu or a picker, or a line that says the list goes on.
bool choice_row(std::string_view line) {
  if (menu_option(line)) return true;
  const std::string_view b = bare(line);
  for (const auto mark : kChoiceMarks) {
    if (b.starts_with(mark) && b.size() > mark.size() && b[mark.size()] == ' ') return true;
  }
  return false;
}

// A row that ends the choices going up: nothing on it, a rule or box edge,
// or the question above them.
bool above_choices(std::string_view line) {
  const std::string_view b = bare(line);
  return b.empty() || drawn_line(line) || b.ends_with('?') || b.find("? ") != std::string_view::npos;
}

// A row without the mark in front of a chosen option: the same whichever
// option the cursor is on.
std::string_view unmarked(std::string_view line) {
  std::string_view b = bare(line);
  for (const auto mark : kChoiceMarks) {
    if (b.starts_with(mark)) return trim_start(b.substr(mark.size()));
  }
  return b;
}

// The first row of the choices at the bottom: the topmost option of the
// lowest list, over the lines options wrap onto and the unmarked choices of
// a picker right above its marked one; the row count when the screen draws
// no choice (a line in the history that starts with a mark is none).
std::size_t first_choice_row(std::string_view screen, const std::vector<std::string_view>& rows) {
  if (choice_options(screen).options.empty()) return rows.size();
  const std::size_t floor = rows.size() > kChoiceRows ? rows.size() - kChoiceRows : 0;
  std::size_t lowest = rows.size();
  for (std::size_t i = rows.size(); i-- > floor;) {
    if (choice_row(rows[i])) {
      lowest = i;
      break;
    }
  }
  if (lowest == rows.size()) return lowest;
  std::size_t top = lowest;
  for (std::size_t i = lowest; i-- > 0 && !above_choices(rows[i]);) top = i;
  return top;
}

}  // namespace

std::string question_drawing(std::string_view screen) {
  const std::vector<std::string_view> rows = lines(screen);
  const std::size_t top = first_choice_row(screen, rows);
  std::string drawn = fmt::format("{}\n", top);
  for (std::size_t i = 0; i < top; ++i) {
    drawn += choice_row(rows[i]) ? unmarked(rows[i]) : rows[i];
    drawn += '\n';
  }
  const auto bytes = std::as_bytes(std::span(drawn.data(), drawn.size()));
  return fmt::format("{:016x}", hash::siphash(bytes, hash::SipKey{}, 2, 4));
}

}  // namespace attention
