#include "attention/question.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <ranges>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "platform/hash/sha256.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

// How far up the lines that say something the line that asks is looked for.
constexpr std::size_t kQuestionLines = 12;
// A question's paragraph or dialog is read up this many rows at most.
constexpr std::size_t kParagraphRows = 24;

// Marks that blink or spin in front of a line while a program waits (the
// bullet of a tool call that blinks, a spinner's star): no words of its own.
constexpr std::array kAnimatedMarks = {"\u25CF"sv, "\u25CB"sv, "\u25C9"sv, "\u23FA"sv, "\u273B"sv,
                                       "\u2736"sv, "\u2733"sv, "\u2722"sv, "\u273D"sv, "\u00B7"sv};
// Words around a figure that make it a countdown: "in 26s", "26s left".
constexpr std::array kUnits = {"seconds"sv, "second"sv, "secs"sv, "sec"sv, "s"sv,      "minutes"sv,
                               "minute"sv,  "mins"sv,   "min"sv,  "m"sv,   "hours"sv, "h"sv};

bool blank(std::string_view line) { return trim(line).empty(); }
bool worded(std::string_view line) { return !bare(line).empty() && !drawn_line(line); }

// A box's edges, as the screen rules read them: "╭───╮" above, "╰───╯" below.
bool edge_starting(std::string_view line, std::string_view corner_a, std::string_view corner_b) {
  if (!drawn_line(line)) return false;
  std::string_view b = trim(line);
  for (const auto bar : {"\u2502"sv, "\u2503"sv, "\u2551"sv}) {
    while (b.starts_with(bar)) b = trim_start(b.substr(bar.size()));
  }
  return b.starts_with(corner_a) || b.starts_with(corner_b);
}
bool box_top(std::string_view line) { return edge_starting(line, "\u256D", "\u250C"); }
bool box_bottom(std::string_view line) { return edge_starting(line, "\u2570", "\u2514"); }

// A rule drawn across the screen of light lines alone ("────"), outside
// any box: where a program's dialog begins. The dashed rules inside it
// ("╌╌╌") and the edges of boxes are no such rule.
bool edge_rule(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.size() < 3 * 8) return false;
  for (std::size_t i = 0; i < t.size(); i += 3) {
    if (t.substr(i, 3) != "\u2500") return false;
  }
  return true;
}

// A line drawn inside a dialog between its parts: a rule that is no edge.
bool divider(std::string_view line) {
  return drawn_line(line) && !edge_rule(line) && !box_top(line) && !box_bottom(line);
}

// The first row of the dialog or paragraph that holds row `row`: up over
// its lines, the rules between its parts with the blank rows beside them,
// and boxes inside it, to the rule or box edge above it, or to a blank row.
std::size_t paragraph_top(const std::vector<std::string_view>& all, std::size_t row) {
  std::size_t top = std::min(row, all.size());
  const auto beside_divider = [&](std::size_t k) {
    return (k > 0 && divider(all[k - 1])) || (k + 1 < all.size() && divider(all[k + 1]));
  };
  int inner = 0;  // boxes inside it passed over, their bottom seen first
  for (std::size_t k = top; k-- > 0 && row - k <= kParagraphRows;) {
    const std::string_view line = all[k];
    if (edge_rule(line) || (blank(line) && !beside_divider(k))) break;
    if (box_bottom(line)) {
      ++inner;
    } else if (box_top(line)) {
      if (inner == 0) break;
      --inner;
    }
    top = k;
  }
  return top;
}

bool space_at(std::string_view text, std::size_t i, std::size_t& width) {
  if (text[i] == ' ' || text[i] == '\t') {
    width = 1;
    return true;
  }
  if (text.substr(i).starts_with("\u00A0")) {
    width = 2;
    return true;
  }
  return false;
}

// Blanks collapsed to one space, none at the ends.
std::string collapsed(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 0;
    if (space_at(text, i, width)) {
      gap = !out.empty();
      i += width;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += text[i++];
  }
  return out;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A figure of time at `at` ("26", "0:26", "1:02:03") with a unit after it
// when it has no colon; one past its end, or nothing.
std::optional<std::size_t> time_figure(std::string_view text, std::size_t at) {
  std::size_t end = at;
  bool colon = false;
  while (end < text.size() && (digit(text[end]) || (text[end] == ':' && end > at && end + 1 < text.size() &&
                                                      digit(text[end + 1])))) {
    colon = colon || text[end] == ':';
    ++end;
  }
  if (end == at) return std::nullopt;
  if (colon) return end;
  std::size_t unit_at = end < text.size() && text[end] == ' ' ? end + 1 : end;
  for (const auto unit : kUnits) {
    if (!text.substr(unit_at).starts_with(unit)) continue;
    const std::size_t after = unit_at + unit.size();
    if (after == text.size() || !std::isalpha(static_cast<unsigned char>(text[after]))) return after;
  }
  return std::nullopt;
}

// A countdown's figures left out: inside brackets, a time after "in " or
// before " left" or " remaining" ("[auto-no in 26s]", "(closes in 0:26)",
// "(12s left)") reads "#", so a question that counts down keeps its words.
std::string without_countdowns(std::string text) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '(') ++depth;
    if ((c == ']' || c == ')') && depth > 0) --depth;
    if (depth == 0 || !digit(c) || (i > 0 && (digit(text[i - 1]) || std::isalpha(static_cast<unsigned char>(text[i - 1]))))) {
      continue;
    }
    const auto end = time_figure(text, i);
    if (!end) continue;
    const std::string_view before = std::string_view(text).substr(0, i);
    const std::string_view after = std::string_view(text).substr(*end);
    if (!before.ends_with("in ") && !after.starts_with(" left") && !after.starts_with(" remaining")) continue;
    text.replace(i, *end - i, "#");
  }
  return text;
}

// A line of the question's own words, as they are compared.
std::string line_words(std::string_view line) {
  // Inside a box inside the dialog's box: its bars too.
  std::string_view b = bare(line);
  for (std::string_view inner = bare(b); inner != b; inner = bare(b)) b = inner;
  for (const auto mark : kAnimatedMarks) {
    if (b.starts_with(mark) && b.substr(mark.size()).starts_with(' ')) {
      b = trim_start(b.substr(mark.size()));
      break;
    }
  }
  return without_countdowns(collapsed(b));
}

std::size_t row_of(std::string_view screen, std::string_view line) {
  const auto at = static_cast<std::size_t>(line.data() - screen.data());
  return static_cast<std::size_t>(std::count(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

void add_options(Question& q, std::string_view screen) {
  const ChoiceList list = choice_options(screen);
  for (const auto& option : list.options) q.options.push_back(without_countdowns(collapsed(option.words)));
  q.first_number = list.first_number;
  q.cut = list.cut;
}

// The worded rows [from, to) as words.
void add_rows(Question& q, const std::vector<std::string_view>& all, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < std::min(to, all.size()); ++k) {
    if (worded(all[k])) q.words.push_back(line_words(all[k]));
  }
}

Question of_choice(std::string_view screen, const std::vector<std::string_view>& all, const ChoicePrompt& choice) {
  Question q;
  if (choice.known) {
    q.words.push_back(choice.question);
  } else {
    const std::size_t top = choice.dialog ? choice.row : paragraph_top(all, choice.row);
    q.from_top = top == 0;
    add_rows(q, all, top, choice.end);
  }
  if (!choice.dialog || choice.known) add_options(q, screen);
  return q;
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 0;
    if (space_at(text, i, width)) {
      i += width;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string all_words(const Question& q) {
  std::string out;
  for (const auto& line : q.words) out += line;
  return without_blanks(out);
}

// The options of two drawings of one list agree: where both are numbered,
// the numbers both show have the same words and the two parts of the list
// meet or overlap; where not, one part follows on the other, or either is a
// single option (which cannot tell). `same` compares two options' words.
template <typename Same>
bool lists_agree(const Question& a, const Question& b, Same&& same) {
  if (!a.cut && !b.cut) {
    return a.first_number == b.first_number && a.options.size() == b.options.size() &&
           std::ranges::equal(a.options, b.options, same);
  }
  if (a.first_number > 0 && b.first_number > 0) {
    const int a_end = a.first_number + static_cast<int>(a.options.size());
    const int b_end = b.first_number + static_cast<int>(b.options.size());
    if (a.first_number > b_end || b.first_number > a_end) return false;
    for (int n = std::max(a.first_number, b.first_number); n < std::min(a_end, b_end); ++n) {
      if (!same(a.options[static_cast<std::size_t>(n - a.first_number)],
                b.options[static_cast<std::size_t>(n - b.first_number)])) {
        return false;
      }
    }
    return true;
  }
  if (a.first_number != b.first_number) return false;
  if (a.options.size() <= 1 || b.options.size() <= 1) return true;
  // One part of an unnumbered list over the other, shifted either way.
  const auto overlaps = [&](const Question& x, const Question& y) {
    for (std::size_t shift = 0; shift < x.options.size(); ++shift) {
      const std::size_t n = std::min(x.options.size() - shift, y.options.size());
      bool all_same = true;
      for (std::size_t i = 0; i < n && all_same; ++i) all_same = same(x.options[shift + i], y.options[i]);
      if (all_same) return true;
    }
    return false;
  };
  return overlaps(a, b) || overlaps(b, a);
}

}  // namespace

std::string_view asking_line(std::string_view screen, const std::vector<std::string_view>& tail,
                             const std::vector<std::string_view>& asking) {
  LinesFromBottom walk(screen);
  for (std::size_t seen = 0; seen < kQuestionLines;) {
    const auto line = walk.next();
    if (!line) break;
    if (!said(*line)) continue;
    ++seen;
    if (bare(*line).ends_with('?') && classify(*line)) return *line;
  }
  // The lowest that asks: an answered question stays on the screen above
  // the next one.
  for (const auto line : std::views::reverse(asking)) {
    if (classify(line)) return line;
  }
  return tail.back();
}

std::optional<Question> asked_question(std::string_view screen) {
  const std::vector<std::string_view> all = lines(screen);
  auto choice = choice_prompt(screen);
  if (!choice) choice = known_question(screen);
  if (choice) return of_choice(screen, all, *choice);
  if (hook_review(screen)) return Question{.words = {"Hooks need review"}};
  const auto tail = question_tail(screen);
  const auto asking = asking_lines(tail);
  if (tail.empty() || !classify(join_lines(asking))) return std::nullopt;
  const std::size_t row = row_of(screen, asking_line(screen, tail, asking));
  Question q;
  const std::size_t top = paragraph_top(all, row);
  q.from_top = top == 0;
  add_rows(q, all, top, row + 1);
  return q;
}

std::string question_key(const Question& question) {
  std::string text = std::to_string(question.first_number);
  for (const auto& line : question.words) {
    text += "\nw ";
    text += line;
  }
  for (const auto& option : question.options) {
    text += "\no ";
    text += option;
  }
  return hash::sha256_hex(text).substr(0, 32);
}

std::optional<std::string> question_key(std::string_view screen) {
  const auto asked = asked_question(screen);
  if (!asked) return std::nullopt;
  return question_key(*asked);
}

bool same_rewrapped(const Question& before, const Question& now) {
  const std::string a = all_words(before);
  const std::string b = all_words(now);
  const bool words = a == b || (before.from_top && b.ends_with(a)) || (now.from_top && a.ends_with(b));
  if (!words) return false;
  return lists_agree(before, now, [](const std::string& a, const std::string& b) {
    return without_blanks(a) == without_blanks(b);
  });
}

bool same_scrolled(const Question& before, const Question& now) {
  if (before.words != now.words || (!before.cut && !now.cut)) return false;
  return lists_agree(before, now, std::equal_to<>{});
}

}  // namespace attention
