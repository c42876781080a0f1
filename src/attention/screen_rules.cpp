#include "attention/screen_rules.h"

#include <algorithm>
#include <array>

#include "attention/lines.h"
#include "attention/service_notices.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

// Box bars agents draw around prompts.
constexpr std::array kFrameBars = {"\u2502"sv, "\u2503"sv, "\u2551"sv};

// Markers in front of a menu option: > › ❯ ○ ●.
constexpr std::array kMenuMarkers = {">"sv, "\u203A"sv, "\u276F"sv, "\u25CB"sv, "\u25CF"sv};
// What may stand before an option's number: a marker, or the arrow a list
// cut by a small terminal draws in the marker's place on its last drawn
// option ("↓ 2. Yes, and always allow …"), which marks no cursor.
constexpr std::array kOptionLeads = {">"sv, "\u203A"sv, "\u276F"sv, "\u25CB"sv, "\u25CF"sv, "\u2191"sv, "\u2193"sv};

// In the order they are tested; the approval list always wins.
constexpr std::array kApprovalPhrases = {
    "permission"sv,
    "approve"sv,
    "approval"sv,
    "allow "sv,
    "do you want to"sv,
    "(y/n)"sv,
    "[y/n]"sv,
    "proceed?"sv,
    "yes, and don't ask"sv,
    "would you like to run"sv,
    "would you like to make the following"sv,
    "what to do differently"sv,
    // Claude Code's auto mode, whose check of an action did not come back:
    // the action waits for the user's approval.
    "can't check actions"sv,
};
// Words that ask nothing though they name what a question asks for: a
// program's mode in its footer (Copilot CLI's "Interactive · Manual
// Approval"), the spinner Claude Code shows until it draws its question.
constexpr std::array kAskNothing = {"manual approval"sv, "waiting for permission"sv};
constexpr std::array kInputPhrases = {
    "waiting for your input"sv, "waiting for input"sv,       "needs your input"sv,
    "input required"sv,         "press enter to continue"sv, "type your answer"sv,
};

// How the agents mark a turn they were made to stop, and what they show
// while they work; a person reads both in the lines above the prompt.
struct InterruptedMark {
  std::string_view sign;   // the line's first character
  std::string_view words;  // after it and its blanks (a no-break space among them)
};
constexpr std::array kInterruptedMarks = {
    InterruptedMark{"\u23BF", "Interrupted"},                  // Claude Code
    InterruptedMark{"\u25A0", "Conversation interrupted"},     // Codex
    InterruptedMark{"\u2139", "Request cancelled"},            // Gemini CLI
    InterruptedMark{"\u25CF", "Operation cancelled by user"},  // Copilot CLI
};
constexpr std::array kWorkingSigns = {"esc to interrupt"sv, "esc to cancel,"sv};
constexpr std::array kAnswerBullets = {"\u25CF "sv, "\u2022 "sv, "\u2726 "sv};
constexpr std::size_t kInterruptedLines = 10;

constexpr std::string_view kCodexPlaceholder = "Ask Codex to do anything";
constexpr std::string_view kComposerMarker = "\u203A";

// The bottom of the screen as a person reads it: three lines of words, and
// the choices, "more" lines and key hints of a prompt among and below them,
// which a small terminal leaves as its only lines under the question.
constexpr std::size_t kTailLines = 3;
constexpr std::size_t kTailLimit = 12;
// Agents draw a menu just above their footer (and a note or a hint or two
// under it), and its question a few lines above its first option (the
// command it asks about, a reason between them); a picker without numbers
// may list many choices (a theme picker has seven). An option's own lines,
// however many a narrow terminal wraps it onto, are the menu's, not lines
// around it.
constexpr std::size_t kLinesUnderMenu = 8;
constexpr std::size_t kQuestionAboveMenu = 11;
// A menu cut at the top: few lines under it, on a screen that small.
constexpr std::size_t kCutMenuLines = 3;
constexpr std::size_t kCutMenuScreen = 8;
constexpr std::size_t kPickerLines = 20;
// A yes or no without numbers sits right above its footer.
constexpr std::size_t kYesNoLines = 4;
constexpr std::size_t kHookDialogLines = 20;
// A dialog's notice may run to many lines (a paragraph per way on).
constexpr std::size_t kDialogLines = 24;

// The first questions of the agent programs, known by words their dialog
// ends with, which stay on the smallest node's rows when the question and
// its choices are cut above its top or below its last row: the question and
// what it needs.
struct KnownQuestion {
  std::string_view words;
  std::string_view question;
};
constexpr std::array kKnownQuestions = {
    // Codex, its choices below the last row.
    KnownQuestion{"Your trust decision will be saved", "Trust this folder?"},
    // Copilot CLI, its question and first choice above the top.
    KnownQuestion{"remember this folder for future sessions", "Do you trust the files in this folder?"},
    // Gemini CLI's sign-in, whose terms notice alone fills the smallest node,
    // and the entry for a key, its title above the top.
    KnownQuestion{"Terms of Services and Privacy Notice for Gemini CLI",
                  "How would you like to authenticate for this project?"},
    KnownQuestion{"Paste your API key here", "Enter Gemini API Key"},
    // The same entry with a key already in its field (GEMINI_API_KEY): its
    // footer's last words.
    KnownQuestion{"Ctrl+C to clear stored key", "Enter Gemini API Key"},
    // Claude Code's theme picker, only its preview and footer drawn.
    KnownQuestion{"ctrl+t to disable highlighting", "Choose the text style that looks best with your terminal"},
};
// The first questions whose words a small terminal cuts above its top,
// known by an option of theirs (Gemini CLI's trust question).
constexpr std::array kKnownByOption = {
    KnownQuestion{"Trust parent folder", "Do you trust the files in this folder?"},
};
// How far up from the bottom those words are looked for, in lines with words.
constexpr std::size_t kKnownQuestionLines = 8;

std::string_view strip_frame_start(std::string_view s) {
  for (bool again = true; again;) {
    again = false;
    for (const auto bar : kFrameBars) {
      if (s.starts_with(bar)) {
        s.remove_prefix(bar.size());
        again = true;
      }
    }
  }
  return s;
}

std::string_view strip_frame_end(std::string_view s) {
  for (bool again = true; again;) {
    again = false;
    for (const auto bar : kFrameBars) {
      if (s.ends_with(bar)) {
        s.remove_suffix(bar.size());
        again = true;
      }
    }
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Curly quotes read as straight ones.
std::string straighten_quotes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u2018") == 0 || text.compare(i, 3, "\u2019") == 0) {
      out.push_back('\'');
      i += 2;
    } else if (text.compare(i, 3, "\u201C") == 0 || text.compare(i, 3, "\u201D") == 0) {
      out.push_back('"');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool has_curly_quote(std::string_view text) {
  // All four begin with E2 80 and end in 98, 99, 9C or 9D.
  for (std::size_t i = text.find("\xE2\x80"); i != std::string_view::npos; i = text.find("\xE2\x80", i + 1)) {
    if (i + 2 < text.size()) {
      const auto c = static_cast<unsigned char>(text[i + 2]);
      if (c == 0x98 || c == 0x99 || c == 0x9C || c == 0x9D) return true;
    }
  }
  return false;
}

bool any_menu_option(std::span<const std::string_view> lines) {
  for (const auto line : lines) {
    if (menu_option(line)) return true;
  }
  return false;
}

// A line that asks: a question mark at its end, or ending a sentence inside.
bool asks_question(std::string_view bare_line) {
  return bare_line.ends_with('?') || bare_line.find("? ") != std::string_view::npos;
}

// The question's own sentence: up to its first question mark that ends a
// sentence ("Trust this folder? Codex can read ..." asks "Trust this folder?").
std::string_view question_sentence(std::string_view bare_line) {
  const std::size_t end = bare_line.find("? ");
  return end == std::string_view::npos ? bare_line : bare_line.substr(0, end + 1);
}

// A line's first sentence, for a menu that asks without a question mark.
std::string_view first_sentence(std::string_view bare_line) {
  const std::size_t end = std::min(bare_line.find(". "), bare_line.find("? "));
  return end == std::string_view::npos ? bare_line : bare_line.substr(0, end + 1);
}

bool marked(std::string_view bare_line) {
  return std::ranges::any_of(kMenuMarkers, [&](std::string_view m) { return bare_line.starts_with(m); });
}

// A line that says a list goes on past what is drawn ("↑ 1 more line",
// "↓ 3 more"), where a small terminal cuts a program's choices.
bool more_indicator(std::string_view line) {
  std::string_view b = bare(line);
  for (const auto arrow : {"\u2191"sv, "\u2193"sv}) {
    if (!b.starts_with(arrow)) continue;
    b = trim_start(b.substr(arrow.size()));
    std::size_t digits = 0;
    while (digits < b.size() && is_digit(b[digits])) ++digits;
    return digits > 0 && b.substr(digits).starts_with(" more");
  }
  return false;
}

// The line marked as the chosen one of a picker: a marker, a space and the
// choice ("❯ No, exit", "❯ ✔ Auto (match terminal)").
bool picker_mark(std::string_view line) {
  const std::string_view b = bare(line);
  for (const auto marker : kMenuMarkers) {
    if (b.starts_with(marker) && b.substr(marker.size()).starts_with(' ') && !trim(b.substr(marker.size())).empty()) {
      return true;
    }
  }
  return false;
}

// A line's bare form without the menu markers in front, and the blanks
// after them.
std::string_view unmarked(std::string_view line) {
  std::string_view rest = bare(line);
  for (bool again = true; again;) {
    again = false;
    for (const auto marker : kOptionLeads) {
      if (rest.starts_with(marker)) {
        rest = trim_start(rest.substr(marker.size()));
        again = true;
      }
    }
  }
  return rest;
}

// An option's words: its markers, number and frame taken off.
std::string_view option_words(std::string_view line) {
  std::string_view rest = unmarked(line);
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits > 0 && rest.substr(digits).starts_with(". ")) rest = trim_start(rest.substr(digits + 2));
  return trim(rest);
}

// The number of a numbered option ("› 3. No" is 3); 0 for another line.
int option_number(std::string_view line) {
  const std::string_view rest = unmarked(line);
  int number = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 2 && is_digit(rest[digits])) number = number * 10 + (rest[digits++] - '0');
  return digits > 0 && rest.substr(digits).starts_with(". ") ? number : 0;
}

// A numbered option with the menu's cursor on it ("› 1. Try new model"),
// which a list in an answer does not have.
bool marked_option(std::string_view line) { return menu_option(line) && marked(bare(line)); }

bool blank(std::string_view line) { return trim(line).empty(); }

// One of the two lowest lines that are not blank names Enter, as the
// footers of menus and pickers do ("enter to confirm · esc to cancel",
// "enter/esc confirm"); a program may draw a line of its own below it.
bool footer_names_enter(const std::vector<std::string_view>& all) {
  std::size_t seen = 0;
  for (std::size_t i = all.size(); i-- > 0 && seen < 2;) {
    if (blank(all[i])) continue;
    ++seen;
    if (lower(all[i]).find("enter") != std::string::npos) return true;
  }
  return false;
}

// A question as read, and the row its first line is on.
struct Asked {
  std::string text;
  std::size_t row = 0;
};

// The first sentence of the paragraph above the list that holds line `at`.
std::optional<Asked> paragraph_above(const std::vector<std::string_view>& all, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && !blank(all[i - 1])) --i;  // the list's first line
  while (i > 0 && blank(all[i - 1])) --i;   // the gap above it
  if (i == 0) return std::nullopt;
  std::size_t top = i - 1;
  while (top > 0 && !blank(all[top - 1])) --top;
  if (!said(all[top])) return std::nullopt;
  return Asked{std::string(first_sentence(bare(all[top]))), top};
}

// A box's lower edge ("╰───╯", "└───┘"), which closes a box inside a dialog.
bool box_bottom(std::string_view line) {
  const std::string_view b = trim(strip_frame_start(trim(line)));
  return drawn_line(line) && (b.starts_with("\u2570") || b.starts_with("\u2514"));
}

// A box's upper edge ("╭───╮", "┌───┐").
bool box_top(std::string_view line) {
  const std::string_view b = trim(strip_frame_start(trim(line)));
  return drawn_line(line) && (b.starts_with("\u256D") || b.starts_with("\u250C"));
}

// A line with words on it: not blank inside its frame, not drawn.
bool worded(std::string_view line) { return !bare(line).empty() && !drawn_line(line); }

// The question that ends on line `at`, as a narrow terminal wrapped it: up
// to two lines above it joined on while the line below goes on their
// sentence (starts with a small letter; no blank, rule, option or full stop
// between).
Asked wrapped_question(const std::vector<std::string_view>& all, std::size_t at) {
  std::size_t first = at;
  // Only a line that goes on a sentence (a small letter first) was wrapped.
  const auto goes_on = [&](std::size_t k) {
    const std::string_view b = bare(all[k]);
    return !b.empty() && b.front() >= 'a' && b.front() <= 'z';
  };
  while (first > 0 && at - first < 2 && goes_on(first)) {
    const std::string_view above = bare(all[first - 1]);
    if (above.empty() || !said(all[first - 1]) || menu_option(all[first - 1]) || drawn_line(all[first - 1])) break;
    if (above.ends_with('.') || above.ends_with('?') || above.ends_with('!') || above.ends_with(':')) break;
    --first;
  }
  std::string joined;
  for (std::size_t k = first; k <= at; ++k) {
    if (!joined.empty()) joined += ' ';
    joined += bare(all[k]);
  }
  return {std::string(question_sentence(joined)), first};
}

// A footer line under a picker's choices ("enter to confirm · esc to
// cancel", "tab to amend · esc to cancel").
bool choice_footer(std::string_view line) {
  const std::string folded = lower(bare(line));
  return hint_bar(line) || folded.find("esc to") != std::string::npos || folded.find("enter to") != std::string::npos;
}

// A numbered menu as it is drawn: each option its numbered line and every
// line indented under it, up to the next option or the menu's end; blank
// lines may stand between options.
struct Menu {
  std::vector<std::size_t> options;  // the options' numbered lines, top first
  std::size_t end = 0;               // one past the last option's last line
  std::size_t top() const { return options.front(); }
};

// The column at which `part`, a slice of `line`, starts, in characters.
std::size_t column_of(std::string_view line, std::string_view part) {
  return char_count(line.substr(0, static_cast<std::size_t>(part.data() - line.data())));
}

// The line goes on the option above it: its words start no further left
// than the option's number (Copilot CLI starts them right under it), and it
// is no option, footer or "more" line of its own.
bool continues_option(std::string_view option, std::string_view line) {
  if (!worded(line) || menu_option(line) || choice_footer(line) || more_indicator(line)) return false;
  return column_of(line, bare(line)) >= column_of(option, unmarked(option));
}

// One past the last line of the option on line `at`.
std::size_t option_end(const std::vector<std::string_view>& all, std::size_t at) {
  std::size_t end = at + 1;
  while (end < all.size() && continues_option(all[at], all[end])) ++end;
  return end;
}

// The numbered menu at the bottom of the screen: its lowest option the
// first numbered line from the bottom, with fewer than kLinesUnderMenu
// lines that say something under its own lines; the options above it as
// far as each ends where the next begins, or at blank lines before it.
std::optional<Menu> find_menu(const std::vector<std::string_view>& all) {
  for (std::size_t i = all.size(); i-- > 0;) {
    if (!menu_option(all[i])) continue;
    Menu menu{{i}, option_end(all, i)};
    const auto under = std::count_if(all.begin() + static_cast<std::ptrdiff_t>(menu.end), all.end(),
                                     [](std::string_view line) { return said(line); });
    if (static_cast<std::size_t>(under) >= kLinesUnderMenu) return std::nullopt;
    for (;;) {
      std::size_t gap = menu.top();
      while (gap > 0 && bare(all[gap - 1]).empty()) --gap;
      std::size_t above = gap;
      while (above > 0 && worded(all[above - 1]) && !menu_option(all[above - 1])) --above;
      if (above == 0 || !menu_option(all[above - 1]) || option_end(all, above - 1) != gap) break;
      menu.options.insert(menu.options.begin(), above - 1);
    }
    return menu;
  }
  return std::nullopt;
}

// The lowest line among the `limit` lines that say something above line
// `from` that asks, with the lines a narrow terminal wrapped it onto; or,
// when that one asks nothing the rules know (a reason under the question),
// one higher up that does. Lines `skip` takes are passed over.
template <typename Skip>
std::optional<Asked> question_above(const std::vector<std::string_view>& all, std::size_t from, std::size_t limit,
                                    Skip&& skip) {
  std::optional<Asked> lowest;
  for (std::size_t k = from, seen = 0; k-- > 0 && seen < limit;) {
    if (!said(all[k])) continue;
    ++seen;
    if (skip(all[k]) || !asks_question(bare(all[k]))) continue;
    Asked question = wrapped_question(all, k);
    if (classify(question.text)) return question;
    if (!lowest) lowest = std::move(question);
  }
  return lowest;
}

// A dialog that takes Enter and offers Esc to cancel, as agents draw their
// notices and entry fields ("enter to stay in auto mode · … · esc to
// cancel", "(Press Enter to submit, Esc to cancel, …)"): its title, the
// first worded line below the rule or box edge above it; nothing when the
// screen ends in no such footer.
struct Dialog {
  std::string title;
  bool has_choice = false;             // a marked choice between its title and footer
  std::vector<std::string_view> body;  // its worded lines below the title, bare
  std::size_t title_row = 0;
  std::size_t footer_row = 0;  // the footer's first row: the end of what it says
};
std::optional<Dialog> dialog(const std::vector<std::string_view>& all) {
  std::size_t i = all.size();
  while (i > 0 && !worded(all[i - 1])) --i;
  if (i == 0) return std::nullopt;
  // The footer: its lowest worded line and, wrapped, the one above it.
  std::size_t top = i - 1;
  if (top > 0 && worded(all[top - 1])) --top;
  std::string footer;
  for (std::size_t k = top; k < i; ++k) footer += lower(bare(all[k])) + " ";
  if (footer.find("enter") == std::string::npos || footer.find("esc to cancel") == std::string::npos) {
    return std::nullopt;
  }
  std::optional<Dialog> found;
  bool has_choice = false;
  std::vector<std::string_view> lines_up;  // worded lines from the footer up
  std::size_t looked = 0;
  for (std::size_t k = i - 1; k-- > 0 && looked < kDialogLines;) {
    const std::string_view line = all[k];
    if (box_bottom(line)) {
      // A box inside the dialog (its entry field): over it to its top.
      while (k > 0 && !box_top(all[k])) --k;
      continue;
    }
    if (drawn_line(line)) {
      if (found) {
        found->has_choice = has_choice;
        // Below the title, top first.
        if (!lines_up.empty()) found->body.assign(lines_up.rbegin() + 1, lines_up.rend());
      }
      return found;
    }
    if (!worded(line)) continue;
    ++looked;
    if (k >= top) continue;
    has_choice = has_choice || picker_mark(line) || menu_option(line);
    lines_up.push_back(bare(line));
    found = Dialog{.title = std::string(bare(line)), .title_row = k, .footer_row = top};
  }
  return std::nullopt;  // no edge above: no dialog, or one too tall to read
}

// A notice too tall for the terminal, which a program draws from its top and
// cuts at the screen's last row, its footer and the rest below it: a
// heading (one line, or two a narrow terminal wrapped it onto, no full
// stop, a blank line under it) below a rule or box edge, then its text down
// to the last row, no choice, key hint or prompt among them.
std::optional<Dialog> cut_dialog(const std::vector<std::string_view>& all) {
  if (all.empty() || !worded(all.back())) return std::nullopt;
  std::size_t lines_seen = 0;
  for (std::size_t k = all.size(); k-- > 0 && lines_seen < kDialogLines;) {
    const std::string_view line = all[k];
    // A box's lower edge closes a box (a menu's): the lines under it are
    // no heading ("Press Ctrl+O to show more lines").
    if (box_bottom(line)) return std::nullopt;
    if (drawn_line(line)) {
      // The heading: the worded lines right under the edge, up to a blank.
      std::size_t end = k + 1;
      while (end < all.size() && worded(all[end]) && end - k <= 2) ++end;
      if (end == k + 1 || end >= all.size() || worded(all[end])) return std::nullopt;
      Dialog d{.title_row = k + 1, .footer_row = all.size()};
      for (std::size_t h = k + 1; h < end; ++h) {
        if (!d.title.empty()) d.title += ' ';
        d.title += bare(all[h]);
      }
      if (d.title.ends_with('.')) return std::nullopt;
      for (std::size_t b = end; b < all.size(); ++b) {
        if (worded(all[b])) d.body.push_back(bare(all[b]));
      }
      if (d.body.empty()) return std::nullopt;
      return d;
    }
    if (!worded(line)) continue;
    ++lines_seen;
    if (menu_option(line) || picker_mark(line) || hint_bar(line) || choice_footer(line)) return std::nullopt;
  }
  return std::nullopt;
}

// A dialog that shows no choice of its own: its title is its question, and
// it asks for approval when its title or its text says so ("… approve each
// action that needs the check yourself"), Enter then going on with it.
std::optional<ChoicePrompt> notice_prompt(const std::vector<std::string_view>& all) {
  auto d = dialog(all);
  if (!d) d = cut_dialog(all);
  if (!d || d->has_choice) return std::nullopt;
  auto state = classify(d->title);
  if (!state) state = classify(join_lines(d->body));
  return ChoicePrompt{std::string(d->title), state.value_or(State::NeedsInput), true, d->title_row, d->footer_row};
}

// A first question of an agent program that the screen shows too little of
// to read (kKnownQuestions): its words among the lowest lines, a narrow
// terminal's wrapped lines joined with a blank.
std::optional<ChoicePrompt> known_question_in(const std::vector<std::string_view>& all) {
  std::vector<std::string_view> lowest;
  for (std::size_t i = all.size(); i-- > 0 && lowest.size() < kKnownQuestionLines;) {
    const std::string_view b = bare(all[i]);
    if (!b.empty() && !drawn_line(all[i])) lowest.push_back(b);
  }
  std::string joined;
  for (auto it = lowest.rbegin(); it != lowest.rend(); ++it) {
    if (!joined.empty()) joined += ' ';
    joined += *it;
  }
  for (const auto& known : kKnownQuestions) {
    if (joined.find(known.words) != std::string::npos) {
      return ChoicePrompt{.question = std::string(known.question),
                          .state = State::NeedsInput,
                          .dialog = true,
                          .row = all.size(),
                          .end = all.size(),
                          .known = true};
    }
  }
  return std::nullopt;
}

// The options' words, for a picker without numbers, which agents draw
// without an Enter footer only for a yes or no ("❯ No", "Yes").
bool yes_or_no(std::string_view bare_line) {
  std::string_view rest = bare_line;
  for (const auto marker : kMenuMarkers) {
    if (rest.starts_with(marker)) rest = trim(rest.substr(marker.size()));
  }
  const std::string folded = lower(rest);
  return folded == "yes" || folded == "no" || folded.starts_with("yes,") || folded.starts_with("no,");
}

// A line of a picker's block of choices: not the question above it, its
// footer below, a rule or a line that says there are more.
bool picker_choice(const std::vector<std::string_view>& all, std::size_t i) {
  return !blank(all[i]) && said(all[i]) && !drawn_line(all[i]) && !choice_footer(all[i]) &&
         !asks_question(bare(all[i])) && !more_indicator(all[i]);
}

// An option's words as one text: its first line's without marker or number,
// and the lines it wraps onto.
std::string whole_option(const std::vector<std::string_view>& all, std::size_t from, std::size_t to) {
  std::string words(option_words(all[from]));
  for (std::size_t i = from + 1; i < to; ++i) {
    words += ' ';
    words += bare(all[i]);
  }
  return words;
}

}  // namespace

std::string_view bare(std::string_view line) { return trim(strip_frame_end(strip_frame_start(trim(line)))); }

bool drawn_line(std::string_view line) {
  const std::string_view b = trim(line);
  if (bare(b).empty()) return false;
  for (std::size_t i = 0; i < b.size();) {
    if (b[i] == ' ') {
      ++i;
      continue;
    }
    // U+2500 to U+259F are E2 94 80 to E2 96 9F.
    if (i + 2 >= b.size()) return false;
    const auto c0 = static_cast<unsigned char>(b[i]);
    const auto c1 = static_cast<unsigned char>(b[i + 1]);
    if (c0 != 0xE2 || c1 < 0x94 || c1 > 0x96) return false;
    i += 3;
  }
  return true;
}

bool hint_bar(std::string_view line) {
  constexpr std::string_view kSeparator = " \u00B7 ";
  int count = 0;
  for (std::size_t at = line.find(kSeparator); at != std::string_view::npos;
       at = line.find(kSeparator, at + kSeparator.size())) {
    if (++count >= 2) return true;
  }
  return false;
}

bool said(std::string_view line) { return !bare(line).empty() && !hint_bar(line); }

bool menu_option(std::string_view line) {
  std::string_view rest = bare(line);
  for (bool again = true; again;) {
    again = false;
    for (const auto marker : kOptionLeads) {
      if (rest.starts_with(marker)) {
        rest.remove_prefix(marker.size());
        again = true;
      }
    }
  }
  rest = trim_start(rest);
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits < 1 || digits > 2) return false;
  return rest.substr(digits).starts_with(". ");
}

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  for (const auto phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<State> classify(std::string_view text) {
  std::string folded = lower(text);
  if (has_curly_quote(folded)) folded = straighten_quotes(std::move(folded));
  for (const auto words : kAskNothing) {
    for (std::size_t at = folded.find(words); at != std::string::npos; at = folded.find(words, at)) {
      folded.replace(at, words.size(), "");
    }
  }
  if (contains_any(folded, kApprovalPhrases)) return State::NeedsApproval;
  if (contains_any(folded, kInputPhrases)) return State::NeedsInput;
  return std::nullopt;
}

std::vector<std::string_view> question_tail(std::string_view screen) {
  std::vector<std::string_view> kept;
  std::size_t words = 0;
  LinesFromBottom walk(screen);
  while (words < kTailLines && kept.size() < kTailLimit) {
    const auto line = walk.next();
    if (!line) break;
    if (!said(*line)) continue;
    kept.push_back(*line);
    const bool furniture = menu_option(*line) || picker_mark(*line) || more_indicator(*line) || choice_footer(*line);
    if (!furniture) ++words;
  }
  return {kept.rbegin(), kept.rend()};
}

bool codex_transcript_line(std::string_view line) {
  const std::string_view b = bare(line);
  if (b.starts_with("\u25B8 Ran ") || b.starts_with("\u2717 You canceled the request to run ")) return true;
  if (!b.starts_with("\u2022 Ran ")) return false;
  const std::string folded = lower(b);
  const bool asks =
      folded.ends_with('?') || folded.find("(y/n)") != std::string::npos || folded.find("[y/n]") != std::string::npos;
  return !asks;
}

std::vector<std::string_view> asking_lines(std::span<const std::string_view> lines) {
  std::vector<std::string_view> out;
  for (const auto line : lines) {
    if (!codex_transcript_line(line)) out.push_back(line);
  }
  return out;
}

std::optional<ChoicePrompt> choice_prompt(std::string_view screen) {
  const std::vector<std::string_view> all = lines(screen);
  // Indices of the lines that say something, from the bottom up.
  std::vector<std::size_t> spoken;
  for (std::size_t i = all.size(); i-- > 0 && spoken.size() < kPickerLines;) {
    if (said(all[i])) spoken.push_back(i);
  }

  const bool enter_footer = footer_names_enter(all);
  if (const auto menu = find_menu(all)) {
    if (auto question = question_above(all, menu->top(), kQuestionAboveMenu,
                                       [](std::string_view line) { return menu_option(line); })) {
      const State state = classify(question->text).value_or(State::NeedsInput);
      return ChoicePrompt{std::move(question->text), state, false, question->row, menu->top()};
    }
    const auto chosen = std::ranges::find_if(menu->options, [&](std::size_t i) { return marked_option(all[i]); });
    // A menu that asks without a question mark ("Meet the new model" above
    // "› 1. Try new model"): its cursor and a footer naming Enter tell it
    // from a numbered list in an answer.
    if (enter_footer && chosen != menu->options.end()) {
      if (auto paragraph = paragraph_above(all, menu->top())) {
        return ChoicePrompt{std::move(paragraph->text), State::NeedsInput, false, paragraph->row, menu->top()};
      }
    }
    // A menu whose question is above the screen's top (a small terminal):
    // its options the first words on the screen, right at its bottom, the
    // cursor on one of them; it asks what its chosen option says.
    const auto said_in = [&](std::size_t from, std::size_t to) {
      return static_cast<std::size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                    all.begin() + static_cast<std::ptrdiff_t>(to), said));
    };
    const std::size_t under = said_in(menu->end, all.size());
    const bool words_above = std::any_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(menu->top()), worded);
    // Below it only its box's edge and key hints, no prompt of a program.
    const bool hints_below =
        std::all_of(all.begin() + static_cast<std::ptrdiff_t>(menu->end), all.end(), [](std::string_view line) {
          return !said(line) || drawn_line(line) || choice_footer(line) || lower(bare(line)).starts_with("press ");
        });
    const bool small = under + menu->options.size() + said_in(0, menu->top()) <= kCutMenuScreen;
    if (under < kCutMenuLines && small && menu->options.size() >= 2 && chosen != menu->options.end() && !words_above &&
        hints_below) {
      // A program's first question known by its options asks its own words.
      for (const std::size_t at : menu->options) {
        for (const auto& known : kKnownByOption) {
          if (option_words(all[at]).starts_with(known.words)) {
            return ChoicePrompt{.question = std::string(known.question),
                                .state = State::NeedsInput,
                                .row = menu->top(),
                                .end = menu->top(),
                                .known = true};
          }
        }
      }
      return ChoicePrompt{std::string(option_words(all[*chosen])), State::NeedsInput, false, menu->top(), menu->top()};
    }
  }

  if (!enter_footer) {
    // A yes or no without numbers right under a question that asks for
    // approval ("Do you want to proceed?" above "❯ No" and "Yes"), with a
    // footer that does not name Enter.
    for (std::size_t k = 0; k < std::min(kYesNoLines, spoken.size()); ++k) {
      if (!picker_mark(all[spoken[k]]) || !yes_or_no(bare(all[spoken[k]]))) continue;
      std::size_t q = k + 1;
      while (q < spoken.size() && q <= k + 2 && yes_or_no(bare(all[spoken[q]]))) ++q;
      // One option is no choice, unless a small terminal shows only the
      // chosen one and says there is more.
      const bool cut = k > 0 && more_indicator(all[spoken[k - 1]]);
      if (q == k + 1 && !cut && (k == 0 || !yes_or_no(bare(all[spoken[k - 1]])))) break;
      if (q >= spoken.size()) break;
      const std::string_view asked = bare(all[spoken[q]]);
      if (!asks_question(asked) || classify(asked) != State::NeedsApproval) break;
      return ChoicePrompt{std::string(question_sentence(asked)), State::NeedsApproval, false, spoken[q],
                          spoken[q] + 1};
    }
    return notice_prompt(all);
  }
  // A dialog without choices (a notice) before the pickers, whose marks
  // above its edge are history.
  if (auto notice = notice_prompt(all)) return notice;
  for (std::size_t k = 0; k < spoken.size(); ++k) {
    if (!picker_mark(all[spoken[k]])) continue;
    auto question =
        question_above(all, spoken[k], kPickerLines - k - 1, [](std::string_view line) { return picker_mark(line); });
    if (!question) question = paragraph_above(all, spoken[k]);
    if (!question) return std::nullopt;
    std::size_t first = spoken[k];
    while (first > question->row + 1 && picker_choice(all, first - 1)) --first;
    return ChoicePrompt{std::move(question->text), State::NeedsInput, false, question->row, first};
  }
  return std::nullopt;
}

ChoiceList choice_options(std::string_view screen) {
  const bool prompt = choice_prompt(screen).has_value();
  const std::vector<std::string_view> all = lines(screen);
  std::vector<std::size_t> spoken;
  for (std::size_t i = all.size(); i-- > 0 && spoken.size() < kPickerLines;) {
    if (said(all[i])) spoken.push_back(i);
  }
  ChoiceList list;
  const auto add = [&](std::size_t from, std::size_t to, bool is_marked) {
    list.options.insert(list.options.begin(),
                        ChoiceOption{option_words(all[from]), is_marked, whole_option(all, from, to), from, to});
    list.end_row = std::max(list.end_row, to);
  };
  if (const auto menu = find_menu(all)) {
    for (std::size_t k = menu->options.size(); k-- > 0;) {
      const std::size_t at = menu->options[k];
      const std::size_t to = k + 1 < menu->options.size() ? menu->options[k + 1] : menu->end;
      add(at, std::min(to, option_end(all, at)), marked(bare(all[at])));
    }
    list.first_row = menu->top();
    list.first_number = option_number(all[menu->top()]);
    // A line right under the menu or above it that says there are more.
    const auto below = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(menu->end), all.end(), said);
    const auto above =
        std::find_if(all.rbegin() + static_cast<std::ptrdiff_t>(all.size() - menu->top()), all.rend(), said);
    list.cut = list.first_number > 1 || (below != all.end() && more_indicator(*below)) ||
               (above != all.rend() && more_indicator(*above));
    // Without a question only a menu cut at its top: a numbered list in an
    // answer starts at 1.
    if (!prompt && list.first_number <= 1) return {};
    return list;
  }
  if (!prompt) return {};
  // A picker: the block of lines around its marked choice, without the
  // question above, the footer below and a line that says there are more.
  for (std::size_t k = 0; k < spoken.size(); ++k) {
    if (!picker_mark(all[spoken[k]])) continue;
    const std::size_t at = spoken[k];
    std::size_t first = at;
    while (first > 0 && picker_choice(all, first - 1)) --first;
    std::size_t last = at;
    while (last + 1 < all.size() && picker_choice(all, last + 1)) ++last;
    for (std::size_t i = last + 1; i-- > first;) add(i, i + 1, i == at);
    list.first_row = first;
    list.cut =
        (first > 0 && more_indicator(all[first - 1])) || (last + 1 < all.size() && more_indicator(all[last + 1]));
    return list;
  }
  return list;
}

std::optional<ChoicePrompt> known_question(std::string_view screen) { return known_question_in(lines(screen)); }

bool asks_now(std::string_view screen) {
  const auto tail = question_tail(screen);
  if (hook_review(screen)) return true;
  if (any_menu_option(tail)) return true;
  if (classify(join_lines(asking_lines(tail)))) return true;
  return choice_prompt(screen).has_value() || known_question(screen).has_value();
}

bool idle_codex_composer(std::span<const std::string_view> tail) {
  for (std::size_t i = tail.size(); i-- > 0;) {
    const std::string_view b = bare(tail[i]);
    if (!b.starts_with(kComposerMarker) || trim(b.substr(kComposerMarker.size())) != kCodexPlaceholder) continue;
    const auto below = tail.subspan(i + 1);
    for (const auto line : below) {
      if (classify(line) || menu_option(line)) return false;
    }
    return true;
  }
  return false;
}

bool shows_work(std::string_view screen) {
  LinesFromBottom walk(screen);
  for (std::size_t seen = 0; seen < kInterruptedLines;) {
    const auto line = walk.next();
    if (!line) break;
    const std::string_view b = bare(*line);
    if (b.empty()) continue;
    ++seen;
    if (contains_any(lower(b), kWorkingSigns)) return true;
    // A spinner or bullet (one character, up to four bytes) before the
    // word: Copilot's "● Working" names no key.
    for (const std::string_view word : {"Working"sv, "Thinking"sv}) {
      const auto at = b.find(word);
      if (at != std::string_view::npos && at > 0 && at <= 5) return true;
    }
  }
  return false;
}

bool interrupted(std::string_view screen) {
  LinesFromBottom walk(screen);
  for (std::size_t seen = 0; seen < kInterruptedLines;) {
    const auto line = walk.next();
    if (!line) break;
    const std::string_view b = bare(*line);
    if (b.empty()) continue;
    ++seen;
    const std::string folded = lower(b);
    if (contains_any(folded, kWorkingSigns)) return false;
    if (std::ranges::any_of(kInterruptedMarks, [&](const InterruptedMark& mark) {
          return b.starts_with(mark.sign) && trim_start(b.substr(mark.sign.size())).starts_with(mark.words);
        })) {
      return true;
    }
    // An answer below it: the turn went on after the interruption.
    if (std::ranges::any_of(kAnswerBullets, [&](std::string_view bullet) { return b.starts_with(bullet); })) {
      return false;
    }
  }
  return false;
}

bool hook_review(std::string_view screen) {
  bool review_title = false;
  bool trust_button = false;
  bool review_sentence = false;
  bool trust_key = false;
  LinesFromBottom walk(screen);
  for (std::size_t collected = 0; collected < kHookDialogLines;) {
    const auto line = walk.next();
    if (!line) break;
    const std::string_view b = bare(*line);
    if (b.empty()) continue;
    ++collected;
    review_title = review_title || b == "Hooks need review";
    trust_button = trust_button || b.ends_with("Trust all and continue");
    review_sentence = review_sentence || b.find("need review before they can run") != std::string_view::npos ||
                      b.find("needs review before it can run") != std::string_view::npos;
    trust_key = trust_key || b.starts_with("t trust all");
  }
  return (review_title && trust_button) || (review_sentence && trust_key);
}

std::optional<std::string> limit_notice(std::string_view screen) {
  auto notice = find_limit_notice(screen);
  if (!notice) return std::nullopt;
  return std::move(notice->text);
}

}  // namespace attention
