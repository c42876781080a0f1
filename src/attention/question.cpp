#include "attention/question.h"

#include <algorithm>
#include <functional>
#include <ranges>

#include <fmt/format.h>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "platform/hash/sha256.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

// How far up the lines that say something the line that asks is looked for.
constexpr std::size_t kQuestionLines = 12;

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
// A line inside a box: a bar first.
bool inside_box(std::string_view line) {
  const std::string_view t = trim(line);
  return t.starts_with("\u2502") || t.starts_with("\u2503") || t.starts_with("\u2551");
}

// A rule drawn across the screen of light lines alone ("────"),
// outside any box: where a program's dialog begins. The dashed rules inside
// it ("╌╌╌") and the edges of boxes are no such rule.
bool edge_rule(std::string_view line) {
  const std::string_view t = trim(line);
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); i += 3, ++n) {
    if (t.substr(i, 3) != "\u2500") return false;
  }
  return n >= 8;
}

// Footers and the lines that say a list goes on: how a question is
// worked, not what it asks.
bool furniture(std::string_view line) {
  if (drawn_line(line) || hint_bar(line)) return true;
  const std::string folded = lower(bare(line));
  if (folded.find("esc to") != std::string::npos || folded.find("enter to") != std::string::npos) return true;
  const std::string_view b = bare(line);
  return (b.starts_with("\u2191") || b.starts_with("\u2193")) && b.find(" more") != std::string_view::npos;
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

// A line of the question's words, as they are compared and shown: inside
// a box inside the dialog's box, its bars too.
std::string line_words(std::string_view line) {
  std::string_view b = bare(line);
  for (std::string_view inner = bare(b); inner != b; inner = bare(b)) b = inner;
  return collapsed(b);
}

// Where the question stands among the lines, as the rules find it.
struct Anchor {
  std::size_t top = 0;     // the line its own words start on
  std::size_t bottom = 0;  // one past its options, or the line that asks
  std::size_t asking = 0;  // the line that asks
  std::optional<std::string> own;  // a program's own question the screen shows too little of
  bool whole = false;              // the whole screen is what it shows of it
  bool notice = false;             // a dialog without options: its keys answer it
};

std::size_t line_at(std::string_view text, std::string_view line) {
  const auto at = static_cast<std::size_t>(line.data() - text.data());
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::optional<Anchor> anchor_of(std::string_view text, const std::vector<std::string_view>& all,
                                const ChoiceList& list) {
  auto choice = choice_prompt(text);
  if (!choice) choice = known_question(text);
  if (choice) {
    if (choice->known) return Anchor{0, all.size(), 0, choice->question, true};
    Anchor a{.top = choice->row, .bottom = std::max(choice->end, choice->row + 1), .asking = choice->row,
             .notice = choice->dialog};
    if (!list.options.empty()) a.bottom = std::max(a.bottom, list.end_row);
    return a;
  }
  if (hook_review(text)) return Anchor{0, all.size(), 0, std::string("Hooks need review"), true};
  const auto tail = question_tail(text);
  const auto asking = asking_lines(tail);
  if (tail.empty() || !classify(join_lines(asking))) {
    // A numbered menu whose question and first options a small terminal
    // left above its top (which a hook told of): what the screen shows of
    // it, from its top.
    if (list.first_number > 1) return Anchor{list.first_row, list.end_row, list.first_row};
    return std::nullopt;
  }
  const std::size_t row = line_at(text, asking_line(text, tail, asking));
  return Anchor{row, row + 1, row};
}

// The top of the dialog that holds line `from`: its box's upper edge, or
// the rule across the screen above it, over the boxes inside it; the
// screen's top for a box cut there. None: no dialog is drawn around it.
std::optional<std::size_t> dialog_top(const std::vector<std::string_view>& all, std::size_t from) {
  int inner = 0;  // boxes inside it passed over, their bottom seen first
  for (std::size_t k = std::min(from, all.size()); k-- > 0;) {
    const std::string_view line = all[k];
    if (box_bottom(line)) {
      ++inner;
    } else if (box_top(line)) {
      if (inner == 0) return k;
      --inner;
    } else if (inner == 0 && edge_rule(line)) {
      return k;
    }
  }
  if (from < all.size() && inside_box(all[from]) && inner == 0) return 0;
  return std::nullopt;
}

// One past the dialog's last line: its box's lower edge when it is in one
// (the screen's end when that is cut off), else its hints under it.
std::size_t dialog_bottom(const std::vector<std::string_view>& all, std::size_t top, std::size_t bottom,
                          bool boxed) {
  if (boxed) {
    int inner = 0;
    for (std::size_t k = top + 1; k < all.size(); ++k) {
      if (box_top(all[k])) {
        ++inner;
      } else if (box_bottom(all[k])) {
        if (inner == 0) return k + 1;
        --inner;
      }
    }
    return all.size();
  }
  std::size_t end = bottom;
  for (std::size_t k = bottom; k < all.size(); ++k) {
    if (blank(all[k])) continue;
    if (!furniture(all[k])) break;
    end = k + 1;
  }
  return end;
}

bool is_option_line(const ChoiceList& list, std::size_t k) {
  return std::ranges::any_of(list.options, [&](const ChoiceOption& o) { return k >= o.row && k < o.end; });
}

// An option's words from the given lines: its first line's without its
// mark and number, and the lines it wraps onto.
std::string option_text(const std::vector<std::string>& lines_in, const ChoiceOption& o) {
  std::string_view first = bare(lines_in[o.row]);
  for (bool again = true; again;) {
    again = false;
    for (const auto lead : {">"sv, "\u203A"sv, "\u276F"sv, "\u25CB"sv, "\u25CF"sv, "\u2191"sv, "\u2193"sv}) {
      if (first.starts_with(lead)) {
        first = trim_start(first.substr(lead.size()));
        again = true;
      }
    }
  }
  std::size_t digits = 0;
  while (digits < first.size() && first[digits] >= '0' && first[digits] <= '9') ++digits;
  if (digits > 0 && first.substr(digits).starts_with(". ")) first = trim_start(first.substr(digits + 2));
  std::string words(first);
  for (std::size_t k = o.row + 1; k < std::min(o.end, lines_in.size()); ++k) {
    words += ' ';
    words += bare(lines_in[k]);
  }
  return collapsed(words);
}

bool letters_offered(std::string_view line) {
  const std::string folded = lower(line);
  return folded.find("(y/n)") != std::string::npos || folded.find("[y/n]") != std::string::npos;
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

std::optional<Question> read_question(const Frame& frame, const Reading& reading) {
  const Lines lines_in = lines_of(frame);
  const std::string_view text = lines_in.text;
  const std::vector<std::string_view> all = lines(text);
  if (all.empty()) return std::nullopt;
  const ChoiceList list = choice_options(text);
  const auto anchor = anchor_of(text, all, list);
  if (!anchor) return std::nullopt;

  // Its extent: the dialog whole, else what was written since the last key.
  std::size_t top = anchor->top;
  std::size_t bottom = std::min(anchor->bottom, all.size());
  bool boxed = false;
  if (anchor->whole) {
    top = 0;
    bottom = all.size();
  } else if (const auto dialog = dialog_top(all, anchor->top)) {
    top = *dialog;
    boxed = box_top(all[top]) || (top == 0 && inside_box(all[anchor->top]));
    bottom = dialog_bottom(all, top, bottom, boxed);
  } else {
    if (reading.written_top) top = std::min(top, lines_in.line_of_row(*reading.written_top));
    bottom = dialog_bottom(all, top, bottom, false);
  }
  // An earlier question, answered, still drawn above: not this one.
  if (reading.answered) {
    const auto [from, to] = *reading.answered;
    const std::size_t first = lines_in.lines[top].row;
    const std::size_t asks_at = lines_in.lines[anchor->top].row;
    if (to <= asks_at && first < to) top = std::max(top, lines_in.line_of_row(to - 1) + 1);
    top = std::min(top, anchor->top);
  }

  Question q;
  q.from_top = lines_in.lines[top].row == 0;
  q.shift = frame.shift;
  const std::size_t first_row = lines_in.lines[top].row;
  const std::size_t end_row = lines_in.lines[bottom - 1].row + lines_in.lines[bottom - 1].rows;
  const std::vector<std::string_view> rows = attention::lines(frame.text);
  for (std::size_t r = first_row; r < end_row; ++r) {
    q.rows.push_back(Question::Row{static_cast<std::uint16_t>(r), r < rows.size() ? std::string(rows[r]) : ""});
  }
  for (const LiveSpan& s : reading.live) {
    if (s.row >= first_row && s.row < end_row) q.live.push_back(s);
  }

  // The lines as they stand and with what moves by itself marked.
  std::vector<std::string> shown;
  std::vector<std::string> marked;
  for (const Line& line : lines_in.lines) {
    shown.push_back(line.text);
    marked.push_back(masked(line, lines_in.columns, q.live));
  }
  if (anchor->own) {
    q.words.push_back(*anchor->own);
    q.said.push_back(*anchor->own);
    q.said_rows.emplace_back(0, 0);
  } else {
    for (std::size_t k = top; k < bottom; ++k) {
      // Its options are a list of their own; its hints, rules and "more"
      // lines say how to answer, not what it asks.
      if (!worded(all[k]) || is_option_line(list, k)) continue;
      if (k != anchor->asking && furniture(all[k])) continue;
      if (k == anchor->asking) q.asking = q.said.size();
      q.words.push_back(line_words(marked[k]));
      q.said.push_back(line_words(shown[k]));
      q.said_rows.emplace_back(static_cast<std::uint16_t>(lines_in.lines[k].row),
                               static_cast<std::uint16_t>(lines_in.lines[k].rows));
    }
  }
  // A notice's options are its keys, not a list it draws.
  if (!anchor->notice) {
    for (const ChoiceOption& o : list.options) {
      q.options.push_back(option_text(marked, o));
      q.shown_options.push_back(option_text(shown, o));
      if (o.marked) q.marked = q.shown_options.size() - 1;
    }
    q.first_number = list.first_number;
    q.cut = list.cut;
  }

  auto answers = pick_answers(text);
  const bool letters = anchor->asking < all.size() && letters_offered(all[anchor->asking]);
  if (!answers.approve && letters) answers.approve = AnswerPick{.option = "y", .key = "y\r"};
  if (!answers.deny && letters) answers.deny = AnswerPick{.option = "n", .key = "n\r"};
  q.approve = std::move(answers.approve);
  q.deny = std::move(answers.deny);
  return q;
}

std::optional<Question> asked_question(std::string_view screen) { return read_question(Frame{.text = screen}); }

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
  // Wrapped anew, a question may show more of what stands above it, or
  // less: the same words at its end.
  const bool words = a == b || b.ends_with(a) || a.ends_with(b);
  if (!words) return false;
  return lists_agree(before, now, [](const std::string& a, const std::string& b) {
    return without_blanks(a) == without_blanks(b);
  });
}

bool same_scrolled(const Question& before, const Question& now) {
  if (before.words != now.words || (!before.cut && !now.cut)) return false;
  return lists_agree(before, now, std::equal_to<>{});
}

std::string what_differs(const Question& before, const Question& now) {
  const auto shown_of = [](const Question& q, std::size_t i) {
    return i < q.said.size() ? q.said[i] : i < q.words.size() ? q.words[i] : std::string();
  };
  for (std::size_t i = 0; i < std::max(before.words.size(), now.words.size()); ++i) {
    if (i < before.words.size() && i < now.words.size() && before.words[i] == now.words[i]) continue;
    return i < now.words.size() ? shown_of(now, i) : shown_of(before, i);
  }
  for (std::size_t i = 0; i < std::max(before.options.size(), now.options.size()); ++i) {
    if (i < before.options.size() && i < now.options.size() && before.options[i] == now.options[i]) continue;
    const Question& q = i < now.options.size() ? now : before;
    return i < q.shown_options.size() ? q.shown_options[i] : q.options[i];
  }
  return {};
}

std::vector<std::string> said_now(const Question& question, std::span<const std::string> rows, int offset,
                                  std::size_t columns) {
  std::vector<std::string> out = question.said;
  for (std::size_t i = 0; i < out.size() && i < question.said_rows.size(); ++i) {
    const auto [first, count] = question.said_rows[i];
    const long from = static_cast<long>(first) + offset;
    if (count == 0 || from < 0 || from + count > static_cast<long>(rows.size())) continue;
    std::string line;
    for (long r = from; r < from + count; ++r) {
      const std::string& row = rows[static_cast<std::size_t>(r)];
      line += row;
      const std::size_t drawn = char_count(row);
      if (r + 1 < from + count && drawn < columns) line.append(columns - drawn, ' ');
    }
    out[i] = line_words(line);
  }
  return out;
}

std::string shown_text(const Question& question, std::size_t chars, std::span<const std::string> said_now,
                       bool with_options) {
  const std::span<const std::string> said =
      said_now.size() == question.said.size() ? said_now : std::span<const std::string>(question.said);
  const auto fit = [](std::string_view text, std::size_t room) {
    if (char_count(text) <= room) return std::string(text);
    if (room == 0) return std::string();
    return std::string(first_chars(text, room - 1)) + "\u2026";
  };
  std::string options;
  for (std::size_t i = 0; with_options && i < question.shown_options.size(); ++i) {
    if (i > 0) options += " / ";
    if (question.first_number > 0) options += fmt::format("{}. ", question.first_number + static_cast<int>(i));
    options += question.shown_options[i];
  }
  if (said.empty()) return fit(options, chars);
  const std::size_t asking = std::min(question.asking, said.size() - 1);
  // The line that asks comes first and is never cut for the rest; the
  // options come next.
  std::string head = fit(said[asking], chars);
  std::string tail = options.empty() ? std::string() : " \u2014 " + options;
  tail = fit(tail, chars - std::min(chars, char_count(head)));
  std::size_t room = chars - std::min(chars, char_count(head) + char_count(tail));
  const std::string gap = " \u00B7 ";
  const std::string cut = " \u00B7 \u2026";
  // What it asks about: the lines under the line that asks in their
  // order, then those above it, nearest kept, cut at the far end.
  std::string below;
  bool whole = true;
  for (std::size_t i = asking + 1; i < said.size() && whole; ++i) {
    const std::size_t piece = char_count(gap) + char_count(said[i]);
    if (piece + char_count(cut) <= room) {
      below += gap + said[i];
      room -= piece;
    } else {
      whole = false;
    }
  }
  std::size_t first_above = asking;
  while (whole && first_above > 0) {
    const std::size_t piece = char_count(gap) + char_count(said[first_above - 1]);
    if (piece + char_count(cut) > room) break;
    room -= piece;
    --first_above;
  }
  std::string above;
  // The far end cut: marked where there is room for the mark.
  if ((!whole || first_above > 0) && room >= char_count(cut)) above += cut;
  if (whole) {
    for (std::size_t i = first_above; i < asking; ++i) above += gap + said[i];
  }
  return head + below + above + tail;
}

}  // namespace attention
