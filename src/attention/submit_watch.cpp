#include "attention/submit_watch.h"

#include <vector>

#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "platform/text/utf8.h"

namespace attention {

namespace {

constexpr std::size_t kHeadChars = 40;
constexpr std::size_t kLongPromptChars = 1'000;
constexpr std::string_view kPlaceholder = "Ask Codex to do anything";
constexpr std::string_view kPastedMarker = "[Pasted Content ";
constexpr std::string_view kWorking = " to interrupt)";
constexpr std::string_view kComposerMarker = "\u203A";
constexpr int kCodexEnters = 1;

// Gemini CLI.
constexpr std::string_view kGeminiPlaceholder = "Type your message";
constexpr std::string_view kGeminiPasted = "[Pasted Text: ";
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::size_t kGeminiPasteLines = 5;
constexpr std::size_t kGeminiPasteUnits = 500;
constexpr std::size_t kGeminiFooterLines = 3;
constexpr std::string_view kUpperHalfBlock = "\u2580";  // the rule under the composer
constexpr std::string_view kLowerHalfBlock = "\u2584";  // the rule above it
constexpr std::string_view kLineRule = "\u2500";        // both, in its plain look
// A second Enter for the rare Enter that comes too soon again.
constexpr int kGeminiEnters = 2;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The bytes as text, each invalid sequence one U+FFFD.
std::string lossy_text(std::span<const std::uint8_t> bytes) {
  return ::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool blank(std::string_view line) { return trim(line).empty(); }

std::string first_line_head(std::string_view text) {
  for (const auto line : lines(text)) {
    if (!blank(line)) return std::string(first_chars(trim(line), kHeadChars));
  }
  return {};
}

// The line, trimmed, is two or more of `c` and nothing else.
bool rule_of(std::string_view line, std::string_view c) {
  line = trim(line);
  if (line.size() < 2 * c.size()) return false;
  for (; !line.empty(); line.remove_prefix(c.size())) {
    if (!line.starts_with(c)) return false;
  }
  return true;
}

// The line, trimmed, starts with a box-drawing or block character: a box's
// edge or a rule, not a footer.
bool drawn(std::string_view line) {
  line = trim(line);
  if (line.empty()) return false;
  const char32_t c = ::text::decode(line, 0).code_point;
  return c >= 0x2500 && c <= 0x259F;
}

// Gemini CLI's first composer line: one space, its marker, and a space
// before the text (nothing after an empty first line).
bool gemini_marker_line(std::string_view line) {
  if (line.size() < 2 || line[0] != ' ' || (line[1] != '>' && line[1] != '!' && line[1] != '*')) return false;
  return line.size() == 2 || line[2] == ' ';
}

// The text without ASCII white space: where a narrow composer wraps a line,
// and how it indents the rest, do not count.
std::string squeezed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\v' && c != '\f') out.push_back(c);
  }
  return out;
}

bool codex_keeps(std::string_view screen, const SubmitWatch& watch) {
  const auto composer = composer_block(screen);
  if (!composer) return false;
  if (watch.long_prompt ? composer->find(kPastedMarker) == std::string_view::npos
                        : !composer->starts_with(watch.head)) {
    return false;
  }
  if (composer->find(kPlaceholder) != std::string_view::npos) return false;
  return screen.find(kWorking) == std::string_view::npos;
}

bool gemini_keeps(std::string_view screen, const SubmitWatch& watch) {
  const auto composer = gemini_composer(screen);
  if (!composer || composer->text.starts_with(kGeminiPlaceholder)) return false;
  if (watch.long_prompt ? !composer->text.starts_with(kGeminiPasted)
                        : !squeezed(composer->text).starts_with(squeezed(watch.head))) {
    return false;
  }
  // A tall composer may push the line that shows work out of the rule's reach.
  return !shows_work(screen) && !shows_work(composer->above);
}

}  // namespace

std::optional<Composer> composer_of(std::string_view agent) {
  if (agent == "codex") return Composer::Codex;
  if (agent == "gemini_cli") return Composer::Gemini;
  return std::nullopt;
}

std::string strip_escapes(std::string_view text) {
  namespace t = ::text;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  const auto next_char = [&](std::size_t from) { return t::decode(text, from); };
  while (at < text.size()) {
    const auto d = next_char(at);
    const std::uint32_t c = d.code_point;
    if (c == '\t') {
      out.push_back(' ');
      at += 1;
    } else if (c == '\n' || c == '\r') {
      out.push_back('\n');
      at += 1;
    } else if (c == 0x1B) {
      at += 1;
      if (at >= text.size()) break;
      const auto kind = next_char(at);
      at += kind.length;
      if (kind.code_point == '[') {
        // A control sequence ends at its first character from @ to ~.
        while (at < text.size()) {
          const auto p = next_char(at);
          at += p.length;
          if (p.code_point >= 64 && p.code_point <= 126) break;
        }
      } else if (kind.code_point == ']') {
        // An operating-system command ends at a bell or an escape (and the
        // backslash of a string terminator).
        while (at < text.size()) {
          const auto p = next_char(at);
          at += p.length;
          if (p.code_point == 7) break;
          if (p.code_point == 0x1B) {
            if (at < text.size() && text[at] == '\\') ++at;
            break;
          }
        }
      }
    } else if (c < 32 || (c >= 127 && c <= 159)) {
      at += d.length;
    } else {
      out.append(text.substr(at, d.length));
      at += d.length;
    }
  }
  return out;
}

std::optional<std::string_view> composer_block(std::string_view screen) {
  LinesFromBottom walk(screen);
  bool found_text = false;
  while (const auto line = walk.next()) {
    if (!found_text) {
      if (blank(*line)) continue;
      found_text = true;
    }
    const std::string_view trimmed = trim(*line);
    if (trimmed.size() > 2 && trimmed.starts_with(kComposerMarker)) {
      return trim(trimmed.substr(kComposerMarker.size()));
    }
    // Codex 0.177 draws a line rule above and below its composer.
    if (trimmed.empty() || rule_of(*line, kLineRule)) continue;
    if (!line->starts_with("  ")) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<GeminiComposer> gemini_composer(std::string_view screen) {
  LinesFromBottom walk(screen);
  // The rule under the composer, only a footer below it.
  for (std::size_t footer = 0;;) {
    const auto line = walk.next();
    if (!line) return std::nullopt;
    if (rule_of(*line, kUpperHalfBlock) || rule_of(*line, kLineRule)) break;
    if (blank(*line)) continue;
    if (drawn(*line) || ++footer > kGeminiFooterLines) return std::nullopt;
  }
  // Its lines, bottom up, to the one with the marker.
  std::vector<std::string_view> rows;
  while (const auto line = walk.next()) {
    if (gemini_marker_line(*line)) {
      rows.push_back(trim(line->substr(2)));
      std::string text;
      for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row != rows.rbegin()) text.push_back('\n');
        text.append(*row);
      }
      return GeminiComposer{std::string(trim(text)), screen.substr(0, line->data() - screen.data())};
    }
    // The rule above it before the marker: its first line is out of view.
    if (rule_of(*line, kLowerHalfBlock) || rule_of(*line, kLineRule)) return std::nullopt;
    if (!blank(*line) && !line->starts_with("   ")) return std::nullopt;
    rows.push_back(trim(*line));
  }
  return std::nullopt;
}

bool gemini_placeholder(std::string_view pasted) {
  std::size_t lines = 1;
  std::size_t units = 0;
  for (std::size_t at = 0; at < pasted.size();) {
    if (pasted[at] == '\r' || pasted[at] == '\n') {
      at += pasted.substr(at).starts_with("\r\n") ? 2 : 1;
      ++lines;
      ++units;
      continue;
    }
    const auto d = ::text::decode(pasted, at);
    units += d.code_point != ::text::kInvalid && d.code_point > 0xFFFF ? 2 : 1;  // a surrogate pair
    at += d.length;
  }
  return lines > kGeminiPasteLines || units > kGeminiPasteUnits;
}

std::optional<SubmitWatch> SubmitWatch::arm(std::span<const std::uint8_t> bytes, std::string_view screen,
                                            std::uint64_t now_ms, Composer composer) {
  const std::string raw = lossy_text(bytes);
  const std::string text = strip_escapes(raw);
  std::string head = first_line_head(text);
  if (composer == Composer::Gemini) {
    const auto shown = gemini_composer(screen);
    if (!shown || !shown->text.starts_with(kGeminiPlaceholder)) return std::nullopt;
    bool long_prompt = false;
    if (std::string_view(raw).starts_with(kPasteStart)) {
      std::string_view pasted = std::string_view(raw).substr(kPasteStart.size());
      pasted = pasted.substr(0, pasted.find(kPasteEnd));
      long_prompt = gemini_placeholder(pasted);
    }
    if (!long_prompt && head.empty()) return std::nullopt;
    return SubmitWatch{std::move(head), now_ms, long_prompt, Composer::Gemini, kGeminiEnters};
  }
  const auto shown = composer_block(screen);
  const bool composer_empty = shown && shown->find(kPlaceholder) != std::string_view::npos;
  if (!composer_empty) return std::nullopt;
  if (char_count(text) <= kLongPromptChars) {
    if (head.empty()) return std::nullopt;
    return SubmitWatch{std::move(head), now_ms, false, Composer::Codex, kCodexEnters};
  }
  return SubmitWatch{std::move(head), now_ms, true, Composer::Codex, kCodexEnters};
}

std::optional<SubmitWatch> SubmitWatch::after_enter(std::uint64_t now_ms) const {
  if (enters_left <= 1) return std::nullopt;
  SubmitWatch next = *this;
  next.armed_ms = now_ms;
  --next.enters_left;
  return next;
}

bool ends_watch(const SubmitWatch& watch, const Event& event) {
  if (std::holds_alternative<event::Prompt>(event)) return true;
  const auto* changed = std::get_if<event::StatusChanged>(&event);
  if (changed == nullptr || changed->status.since_ms < watch.armed_ms) return false;
  const Status& s = changed->status;
  return s.state == State::TurnDone || s.state == State::NeedsInput || s.state == State::NeedsApproval ||
         (s.state == State::Running && s.source == Source::Hook);
}

bool may_resubmit(std::string_view screen, const Status& status, const SubmitWatch& watch, bool quiet) {
  if (!quiet) return false;
  if (status.state == State::NeedsInput || status.state == State::NeedsApproval) return false;
  if (status.state == State::Running && status.source == Source::Hook) return false;
  if (asks_now(screen)) return false;
  switch (watch.composer) {
    case Composer::Codex:
      return codex_keeps(screen, watch);
    case Composer::Gemini:
      return gemini_keeps(screen, watch);
  }
  return false;
}

WatchStep check_watch(const SubmitWatch& watch, std::uint64_t now_ms, std::uint64_t last_output_ms) {
  const std::uint64_t age = since(now_ms, watch.armed_ms);
  if (age < kConfirmWaitMs) return WatchStep::Wait;
  if (since(now_ms, last_output_ms) < kQuietScreenMs) {
    return age < kNeverQuietMs ? WatchStep::Wait : WatchStep::GiveUp;
  }
  return WatchStep::Decide;
}

}  // namespace attention
