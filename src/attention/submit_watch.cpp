#include "attention/submit_watch.h"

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

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The bytes as text, each invalid sequence one U+FFFD.
std::string lossy_text(std::span<const std::uint8_t> bytes) {
  return ::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool blank(std::string_view line) { return trim(line).empty(); }

}  // namespace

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
    if (trimmed.empty()) continue;
    if (!line->starts_with("  ")) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SubmitWatch> SubmitWatch::arm(std::span<const std::uint8_t> bytes, std::string_view screen,
                                            std::uint64_t now_ms) {
  const auto composer = composer_block(screen);
  const bool composer_empty = composer && composer->find(kPlaceholder) != std::string_view::npos;
  const std::string text = strip_escapes(lossy_text(bytes));
  const std::size_t count = char_count(text);
  std::string head;
  for (const auto line : lines(text)) {
    if (!blank(line)) {
      head = std::string(first_chars(trim(line), kHeadChars));
      break;
    }
  }
  if (!composer_empty) return std::nullopt;
  if (count <= kLongPromptChars) {
    if (head.empty()) return std::nullopt;
    return SubmitWatch{std::move(head), now_ms, false};
  }
  return SubmitWatch{std::move(head), now_ms, true};
}

bool ends_watch(const SubmitWatch& watch, const Event& event) {
  if (std::holds_alternative<event::Prompt>(event)) return true;
  const auto* changed = std::get_if<event::StatusChanged>(&event);
  if (changed == nullptr || changed->status.since_ms < watch.armed_ms) return false;
  const Status& s = changed->status;
  return s.state == State::TurnDone || s.state == State::NeedsInput || s.state == State::NeedsApproval ||
         (s.state == State::Running && s.source == Source::Hook);
}

bool may_resubmit(std::string_view screen, const Status& status, std::string_view head, bool long_prompt, bool quiet) {
  if (!quiet) return false;
  if (status.state == State::NeedsInput || status.state == State::NeedsApproval) return false;
  if (status.state == State::Running && status.source == Source::Hook) return false;
  const auto composer = composer_block(screen);
  if (!composer) return false;
  if (long_prompt ? composer->find(kPastedMarker) == std::string_view::npos : !composer->starts_with(head)) {
    return false;
  }
  if (composer->find(kPlaceholder) != std::string_view::npos) return false;
  if (asks_now(screen)) return false;
  return screen.find(kWorking) == std::string_view::npos;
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
