#include "attention/ready_prompt.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "attention/service_notices.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

// Rows under a composer's lower edge: its footer, which a narrow terminal
// wraps (Codex's status over two rows, then its hints).
constexpr std::size_t kFooterRows = 4;
// A draft of many lines makes the composer grow.
constexpr std::size_t kComposerRows = 16;
// Rows with words above the composer where a turn at work shows its sign
// (a spinner's row, a list of steps under it).
constexpr std::size_t kActivityRows = 6;
// Rows of the paragraph above the composer that a usage-limit notice fills.
constexpr std::size_t kNoticeRows = 8;
// An edge is a rule at least this long.
constexpr std::size_t kEdgeChars = 10;
// Claude Code's right-aligned indicators over its composer ("◐ medium ·
// /effort") stand this far in.
constexpr std::size_t kIndicatorIndent = 8;

constexpr std::string_view kLineRule = "\u2500";   // ─
constexpr std::string_view kLowerHalf = "\u2584";  // ▄, over Gemini CLI's composer
constexpr std::string_view kUpperHalf = "\u2580";  // ▀, under it

constexpr std::array kArrowMarker = {"\u276F"sv};  // ❯
constexpr std::array kCodexMarker = {"\u203A"sv};  // ›
// ">" for a prompt, "!" in shell mode, "*" in YOLO mode.
constexpr std::array kGeminiMarkers = {">"sv, "!"sv, "*"sv};
// The glyphs Claude Code's spinner turns through.
constexpr std::array kClaudeSpinner = {"\u00B7"sv, "\u2722"sv, "\u2733"sv, "\u2736"sv, "\u273B"sv, "\u273D"sv, "*"sv};

struct Look {
  std::string_view top;                       // what the upper edge is drawn of
  std::string_view bottom;                    // and the lower one
  std::span<const std::string_view> markers;  // the composer's first row starts with one
};

Look look_of(ComposerProgram program) {
  switch (program) {
    case ComposerProgram::GeminiCli:
      return {kLowerHalf, kUpperHalf, kGeminiMarkers};
    case ComposerProgram::ClaudeCode:
    case ComposerProgram::CopilotCli:
    case ComposerProgram::Codex:
      break;
  }
  return {kLineRule, kLineRule, kArrowMarker};
}

// A rule of `fill` alone, at least kEdgeChars long, spaces around it.
bool rule_of(std::string_view row, std::string_view fill) {
  const std::string_view t = trim(row);
  if (t.size() < kEdgeChars * fill.size() || t.size() % fill.size() != 0) return false;
  for (std::size_t at = 0; at < t.size(); at += fill.size()) {
    if (t.substr(at, fill.size()) != fill) return false;
  }
  return true;
}

// The row starts with one of the markers, alone or before a blank.
bool marked(std::string_view row, std::span<const std::string_view> markers) {
  const std::string_view t = trim(row);
  return std::ranges::any_of(
      markers, [&](std::string_view m) { return t.starts_with(m) && (t.size() == m.size() || t[m.size()] == ' '); });
}

// The rows of the composer's edges.
struct Box {
  std::size_t top = 0;
  std::size_t bottom = 0;
};

// The composer the bottom of the screen shows: its lower edge among the
// last rows (only its footer under it), the upper edge above its rows, the
// first of them marked.
std::optional<Box> composer_box(const std::vector<std::string_view>& rows, const Look& look) {
  std::size_t end = rows.size();
  while (end > 0 && trim(rows[end - 1]).empty()) --end;
  for (std::size_t footer = 0; footer <= kFooterRows && footer < end; ++footer) {
    const std::size_t bottom = end - 1 - footer;
    if (!rule_of(rows[bottom], look.bottom)) continue;
    for (std::size_t top = bottom; top-- > 0 && bottom - top <= kComposerRows + 1;) {
      if (!rule_of(rows[top], look.top)) continue;
      if (top + 1 == bottom || !marked(rows[top + 1], look.markers)) return std::nullopt;
      return Box{top, bottom};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Codex's composer row: the lowest row it marks, with only blank rows, rules
// and its footer (indented) below it, and no option of a menu (Codex marks
// the choice of its questions the same way). It draws line rules around
// the composer in some terminals and a shaded band in others.
std::optional<Box> codex_box(const std::vector<std::string_view>& rows) {
  std::size_t said = 0;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (trim(rows[i]).empty() || rule_of(rows[i], kLineRule)) continue;
    if (marked(rows[i], kCodexMarker)) {
      if (menu_option(rows[i])) return std::nullopt;
      return Box{i, i};
    }
    // A draft's rows go on indented too.
    if (!rows[i].starts_with("  ") || ++said > kFooterRows + kComposerRows) return std::nullopt;
  }
  return std::nullopt;
}

// The rows with words above `top`, lowest first, at most `limit`.
std::vector<std::string_view> said_above(const std::vector<std::string_view>& rows, std::size_t top,
                                         std::size_t limit) {
  std::vector<std::string_view> out;
  for (std::size_t i = top; i-- > 0 && out.size() < limit;) {
    if (!bare(rows[i]).empty() && !drawn_line(rows[i])) out.push_back(bare(rows[i]));
  }
  return out;
}

// Claude Code's spinner row: a glyph, then a word that ends in "…"
// ("✶ Spinning…", "✻ Grooving… (12s · esc to interrupt)"). Its row when a
// turn is over says how long it took ("✻ Cooked for 5s").
bool claude_spinner_row(std::string_view row) {
  for (const auto glyph : kClaudeSpinner) {
    if (!row.starts_with(glyph)) continue;
    const std::string_view rest = trim_start(row.substr(glyph.size()));
    const std::string_view word = rest.substr(0, rest.find(' '));
    return word.size() > 3 && word.ends_with("\u2026");
  }
  return false;
}

// A Braille spinner's glyph first (Gemini CLI's, U+2800 to U+28FF).
bool braille_spinner_row(std::string_view row) {
  return row.size() >= 3 && static_cast<unsigned char>(row[0]) == 0xE2 && static_cast<unsigned char>(row[1]) >= 0xA0 &&
         static_cast<unsigned char>(row[1]) <= 0xA3;
}

// Codex's status row of a turn, its timer and the key that stops it:
// "• Working (1s • esc to interrupt)", cut at any width after the timer.
bool codex_status_row(std::string_view row) {
  if (row.find("esc to interr") != std::string_view::npos) return true;
  const std::size_t open = row.find(" (");
  if (open == std::string_view::npos || open + 2 >= row.size()) return false;
  const char first = row[open + 2];
  return first >= '0' && first <= '9' && row.find("s \u2022", open) != std::string_view::npos;
}

bool at_work_above(ComposerProgram program, const std::vector<std::string_view>& above) {
  return std::ranges::any_of(above, [&](std::string_view row) {
    switch (program) {
      case ComposerProgram::ClaudeCode:
        return claude_spinner_row(row);
      case ComposerProgram::Codex:
        return codex_status_row(row);
      case ComposerProgram::GeminiCli:
        return braille_spinner_row(row) || row.find("esc to cancel") != std::string_view::npos;
      case ComposerProgram::CopilotCli:
        return false;
    }
    return false;
  });
}

// Its footer says it works: Claude Code names the key that interrupts,
// Copilot CLI shows "● Working" there.
bool at_work_below(ComposerProgram program, const std::vector<std::string_view>& rows, std::size_t bottom) {
  for (std::size_t i = bottom + 1; i < rows.size(); ++i) {
    const std::string_view row = bare(rows[i]);
    if (row.find("esc to interrupt") != std::string_view::npos) return true;
    if (program == ComposerProgram::CopilotCli) {
      const std::size_t at = row.find("Working");
      if (at != std::string_view::npos && at <= 4) return true;
    }
  }
  return false;
}

// The program's own rows right over its composer, which say nothing of the
// last turn: Claude Code's right-aligned indicators, Copilot CLI's folder
// and branch, Gemini CLI's mode hint over a rule.
std::size_t past_chrome(ComposerProgram program, const std::vector<std::string_view>& rows, std::size_t top) {
  switch (program) {
    case ComposerProgram::ClaudeCode:
      while (top > 0 && rows[top - 1].size() > kIndicatorIndent &&
             trim_start(rows[top - 1]).size() + kIndicatorIndent <= rows[top - 1].size()) {
        --top;
      }
      return top;
    case ComposerProgram::CopilotCli:
      return top > 0 && !bare(rows[top - 1]).empty() ? top - 1 : top;
    case ComposerProgram::GeminiCli:
      for (std::size_t i = top; i-- > 0 && top - i <= 3;) {
        if (rule_of(rows[i], kLineRule)) return i;
      }
      return top;
    case ComposerProgram::Codex:
      break;
  }
  return top;
}

// The last paragraph above the composer tells of a usage limit: the turn
// before ended at it. An older notice has the turns after it below it.
bool ended_at_a_limit(ComposerProgram program, std::string_view screen, const std::vector<std::string_view>& rows,
                      std::size_t top) {
  std::size_t end = past_chrome(program, rows, top);
  const auto blank = [&](std::size_t i) { return bare(rows[i]).empty() || drawn_line(rows[i]); };
  while (end > 0 && blank(end - 1)) --end;
  if (end == 0) return false;
  std::size_t first = end - 1;
  while (first > 0 && end - first < kNoticeRows && !blank(first - 1)) --first;
  // Rows are slices of the screen, in order.
  const auto from = static_cast<std::size_t>(rows[first].data() - screen.data());
  const auto to = static_cast<std::size_t>(rows[end - 1].data() + rows[end - 1].size() - screen.data());
  return find_limit_notice(screen.substr(from, to - from)).has_value();
}

}  // namespace

std::optional<ComposerProgram> composer_program(std::string_view agent) {
  if (agent == "claude_code") return ComposerProgram::ClaudeCode;
  if (agent == "codex") return ComposerProgram::Codex;
  if (agent == "gemini_cli") return ComposerProgram::GeminiCli;
  if (agent == "copilot_cli") return ComposerProgram::CopilotCli;
  return std::nullopt;
}

bool shows_ready_prompt(ComposerProgram program, std::string_view screen) {
  const std::vector<std::string_view> rows = lines(screen);
  const auto box = program == ComposerProgram::Codex ? codex_box(rows) : composer_box(rows, look_of(program));
  if (!box) return false;
  if (at_work_below(program, rows, box->bottom)) return false;
  if (at_work_above(program, said_above(rows, box->top, kActivityRows))) return false;
  if (retry_notice(screen)) return false;
  return !ended_at_a_limit(program, screen, rows, box->top);
}

}  // namespace attention
