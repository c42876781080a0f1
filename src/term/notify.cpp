#include "term/notify.h"

#include <cstring>

#include "platform/text/utf8.h"
#include "term/utf8.h"

namespace term::notify {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;

// Drops C0 and C1 control characters (and DEL).
std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = utf8::decode_next(text, pos);
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) continue;
    utf8::append(out, ch);
  }
  return out;
}

// True for empty text too, so callers need no separate test for it.
bool blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = utf8::decode_next(text, pos);
    // Control characters are gone by now (clean), NEL among them.
    if (!text::is_space(ch)) return false;
  }
  return true;
}

// True for empty text, which is why parse_osc9 tests for that first.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<Notification> parse_osc9(std::string_view rest) {
  // Without a semicolon find gives npos and the whole text is taken, so "12" is rejected just like
  // "4;1;50". In "a;b" the first part is no number and the whole text becomes the body.
  const std::string_view first = rest.substr(0, rest.find(';'));
  if (!first.empty() && all_digits(first)) return std::nullopt;  // progress reports and other sub-commands
  std::string body = clean(rest);
  if (blank(body)) return std::nullopt;
  return Notification{std::move(body), std::nullopt};
}

std::optional<Notification> parse_osc99(std::string_view rest) {
  const std::size_t split = rest.find(';');
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view metadata = rest.substr(0, split);
  std::string payload = clean(rest.substr(split + 1));
  if (blank(payload)) return std::nullopt;
  bool is_title = false;
  // Walks the colon-separated fields: "i=1:p=title" is read as "i=1" and then "p=title". The last
  // field has no colon after it, so it is tested before the loop ends.
  while (true) {
    const std::size_t colon = metadata.find(':');
    if (metadata.substr(0, colon) == "p=title") is_title = true;
    if (colon == std::string_view::npos) break;
    metadata.remove_prefix(colon + 1);
  }
  if (is_title) return Notification{std::string(), std::move(payload)};
  return Notification{std::move(payload), std::nullopt};
}

std::optional<Notification> parse_osc777(std::string_view rest) {
  const std::size_t first = rest.find(';');
  if (rest.substr(0, first) != "notify") return std::nullopt;
  std::string_view title_part;
  std::string_view body_part;
  if (first != std::string_view::npos) {
    const std::string_view after = rest.substr(first + 1);
    // Only the first semicolon after the verb's own splits title from body. Later ones belong to
    // the body, as in "Agent;needs input ; now".
    const std::size_t second = after.find(';');
    title_part = after.substr(0, second);
    if (second != std::string_view::npos) body_part = after.substr(second + 1);
  }
  std::string title = clean(title_part);
  std::string body = clean(body_part);
  const bool no_title = blank(title);
  if (no_title && blank(body)) return std::nullopt;
  Notification n{std::move(body), std::nullopt};
  // A blank title counts as none, so "notify; ;body" gives a body alone.
  if (!no_title) n.title = std::move(title);
  return n;
}

}  // namespace

std::optional<Notification> parse_sequence(std::string_view payload) {
  // The views below point into this copy, which must live until the chosen parser has returned.
  // Invalid bytes are already replaced here, so the parsers can decode without handling errors.
  const std::string text = utf8::lossy(payload);
  const std::size_t split = text.find(';');
  if (split == std::string::npos) return std::nullopt;
  const std::string_view code = std::string_view(text).substr(0, split);
  const std::string_view rest = std::string_view(text).substr(split + 1);
  if (code == "9") return parse_osc9(rest);
  if (code == "99") return parse_osc99(rest);
  if (code == "777") return parse_osc777(rest);
  return std::nullopt;
}

// Called on the terminator. A sequence that overflowed is dropped whole instead of being parsed
// from its first part, and the scanner is left ready for the next one.
void NotifyScanner::end_sequence(std::vector<Notification>& out) {
  state_ = State::ground;
  if (!overflowed_) {
    if (auto n = parse_sequence(buffer_)) out.push_back(std::move(*n));
  }
  buffer_.clear();
  overflowed_ = false;
}

std::vector<Notification> NotifyScanner::scan(std::string_view bytes) {
  std::vector<Notification> out;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    switch (state_) {
      case State::ground: {
        // Output is full of ESC (colours, cursor moves) but has few ']':
        // look for the bracket and check the byte before it.
        const void* bracket = std::memchr(bytes.data() + i, ']', n - i);
        if (bracket == nullptr) {
          // The bracket may be the first byte of the next call, so a final ESC has to be
          // remembered.
          if (bytes[n - 1] == kEsc) state_ = State::escape;
          return out;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(bracket) - bytes.data());
        // The test at > i keeps the look back within the bytes not yet handled, and within the
        // chunk when the bracket comes first.
        if (at > i && bytes[at - 1] == kEsc) {
          // Stays on the bracket, which the escape state then reads as the start of a sequence.
          i = at;
          state_ = State::escape;
        } else {
          i = at + 1;
        }
        continue;
      }
      case State::escape: {
        const char b = bytes[i];
        if (b == ']') {
          buffer_.clear();
          overflowed_ = false;
          // An ESC after an ESC keeps this state, so "ESC ESC ]" still opens a sequence.
          state_ = State::in_sequence;
        } else if (b != kEsc) {
          state_ = State::ground;
        }
        break;
      }
      case State::in_sequence: {
        // Copy the plain run up to the next byte that matters in one go.
        std::size_t j = i;
        while (j < n) {
          const char b = bytes[j];
          if (b == kBel || b == kCan || b == kSub || b == kEsc) break;
          ++j;
        }
        if (j > i) {
          // Appends never exceed the room left, so the buffer stays within kMaxSequence and this
          // cannot wrap below zero.
          const std::size_t room = kMaxSequence - buffer_.size();
          const std::size_t take = std::min(room, j - i);
          buffer_.append(bytes.data() + i, take);
          // The rest of the text is still skipped up to its terminator, so it is not taken for
          // ordinary output.
          if (take < j - i) overflowed_ = true;
          i = j;
          continue;
        }
        const char b = bytes[i];
        if (b == kBel) {
          end_sequence(out);
        } else if (b == kEsc) {
          state_ = State::escape_in_sequence;
        } else {
          state_ = State::ground;  // CAN or SUB abandon the sequence
          // The overflow flag may stay set here, as the next ESC ] resets it.
          buffer_.clear();
        }
        break;
      }
      case State::escape_in_sequence: {
        const char b = bytes[i];
        if (b == '\\') {
          end_sequence(out);
        } else if (b == ']') {
          // The ESC did not end the old sequence but opened a new one: "lost" is thrown away and
          // "kept" is gathered afresh.
          buffer_.clear();
          overflowed_ = false;
          state_ = State::in_sequence;
        } else {
          state_ = State::ground;
          buffer_.clear();
        }
        break;
      }
    }
    // Moves past the single byte just handled. Branches that set i themselves use continue to skip
    // this.
    ++i;
  }
  return out;
}

}  // namespace term::notify
