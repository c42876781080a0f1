/*
 * Reads JSON text in one forward pass, validating as it goes and handing out views into the input
 * instead of building a tree. One cursor moves through the text; the caller opens a container,
 * then alternates key() or element() with value(), object() or array(). A bit per nesting level
 * remembers whether that level is an object. A false from key() or element() means either a closed
 * container or a fault, so end() must come last to read what remains and give the verdict. The
 * free functions then turn the raw views into strings and numbers.
 */
#include "platform/json/pull.h"

#include <charconv>
#include <cstring>

#include "platform/json/internal/number_range.h"
#include "platform/text/hex.h"
#include "platform/text/runs.h"
#include "platform/text/utf8.h"

namespace json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends the unescaped form of a string body the reader has checked.
void unescape(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  auto hex4 = [&](size_t at) {
    uint32_t cp = 0;
    for (size_t j = 0; j < 4; ++j) cp = cp * 16 + static_cast<uint32_t>(text::hex_value(body[at + j]));
    return cp;
  };
  for (size_t k = 0; k < body.size(); ++k) {
    const char c = body[k];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char e = body[++k];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = hex4(k + 1);
        k += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const uint32_t low = hex4(k + 3);
          k += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
}

}  // namespace

// The text is not copied, so it must outlive the reader and every view taken from it. Positions
// are 32-bit; a text of 2 GiB or more starts out failed, with the length set to 0 because the cast
// may have cut it.
Pull::Pull(std::string_view text) : p_(text.data()), n_(static_cast<uint32_t>(text.size())) {
  if (text.size() >= 0x80000000u) {
    n_ = 0;
    failed_ = true;
  }
}

// Skips white space but consumes no value, and judges by the first character only: "tru" is
// reported as True and refused when it is read. An empty result does not by itself mark the reader
// as failed.
std::optional<Kind> Pull::peek() {
  if (failed_) return std::nullopt;
  skip_space();
  if (i_ >= n_) return std::nullopt;
  switch (p_[i_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    default: return p_[i_] == '-' || is_digit(p_[i_]) ? std::optional(Kind::Number) : std::nullopt;
  }
}

bool Pull::open(char bracket) {
  if (failed_) return false;
  owe_value_ = false;
  skip_space();
  if (i_ >= n_ || p_[i_] != bracket || depth_ >= kMaxDepth) return fail();
  const uint64_t bit = uint64_t{1} << (depth_ % 64);
  // The bit has to be cleared for an array as well as set for an object, because an earlier
  // sibling at this depth may have left it set. Depth 70 uses word 1, bit 6.
  if (bracket == '{') {
    objects_[depth_ / 64] |= bit;
  } else {
    objects_[depth_ / 64] &= ~bit;
  }
  ++depth_;
  ++i_;
  first_ = true;
  return true;
}

bool Pull::object() { return open('{'); }
bool Pull::array() { return open('['); }

// Before the next member or element of the innermost container: true when
// one follows, false (and the container closed) at its closer or a fault.
bool Pull::close_or_comma(char closer) {
  if (failed_ || depth_ == 0) return fail();
  skip_space();
  if (i_ >= n_) return fail();
  if (p_[i_] == closer) {
    ++i_;
    --depth_;
    // The closed container was itself an entry of its parent, so the parent now expects a comma or
    // its closer.
    first_ = false;
    if (depth_ == 0) whole_ = true;
    return false;
  }
  // No comma is due before the first entry. In "[,1]" the stray comma is left at the cursor, where
  // reading the value refuses it.
  if (first_) {
    first_ = false;
    return true;
  }
  if (p_[i_] != ',') return fail();
  ++i_;
  skip_space();
  if (i_ < n_ && p_[i_] == closer) return fail();  // a trailing comma
  return true;
}

// Calling this inside an array is a failure just like malformed text. The key comes back without
// its quotes but still escaped; for "ab" starting at 10 the cursor ends at 14, giving two
// characters from 11.
bool Pull::key(std::string_view& raw_key) {
  if (failed_ || depth_ == 0 || !(objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1)) return fail();
  if (!close_or_comma('}')) return false;
  if (i_ >= n_ || p_[i_] != '"') return fail();
  const uint32_t begin = i_;
  escaped_ = false;
  if (!string()) return false;
  // Saved apart from `escaped_`, which a later string value may set.
  key_escaped_ = escaped_;
  raw_key = std::string_view(p_ + begin + 1, i_ - begin - 2);
  skip_space();
  if (i_ >= n_ || p_[i_] != ':') return fail();
  ++i_;
  owe_value_ = true;
  return true;
}

bool Pull::element() {
  if (failed_ || depth_ == 0 || (objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1)) return fail();
  owe_value_ = close_or_comma(']');
  return owe_value_;
}

// Returns the exact source text of the next value, quotes or brackets included and leading space
// left out. A container is checked to its closer before its text is returned.
std::optional<std::string_view> Pull::value() {
  if (failed_) return std::nullopt;
  skip_space();
  const uint32_t begin = i_;
  if (i_ < n_ && (p_[i_] == '{' || p_[i_] == '[')) {
    if (!skip_container()) return std::nullopt;
  } else if (!scalar()) {
    return std::nullopt;
  }
  if (depth_ == 0) whole_ = true;
  first_ = false;
  return std::string_view(p_ + begin, i_ - begin);
}

// The container at the cursor, read to its closer through the same steps a
// caller would take, so skipping is exactly as strict as reading.
bool Pull::skip_container() {
  const int base = depth_;
  if (!(p_[i_] == '{' ? object() : array())) return false;
  for (;;) {
    const bool in_object = objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1;
    std::string_view k;
    const bool more = in_object ? key(k) : element();
    if (failed_) return false;
    if (!more) {
      if (depth_ == base) return true;
      continue;
    }
    skip_space();
    if (i_ < n_ && (p_[i_] == '{' || p_[i_] == '[')) {
      if (!(p_[i_] == '{' ? object() : array())) return false;
    } else if (!scalar()) {
      return false;
    }
  }
}

bool Pull::scalar() {
  owe_value_ = false;
  if (i_ >= n_) return fail();
  switch (p_[i_]) {
    case '"': return string();
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default:
      if (p_[i_] == '-' || is_digit(p_[i_])) return number();
      return fail();
  }
}

// The length test comes first so that the comparison stays inside the text. What follows the word
// is not examined here: the 'x' of "truex" fails at the next step, which wants a comma, a closer
// or the end.
bool Pull::literal(std::string_view word) {
  if (n_ - i_ < word.size() || std::memcmp(p_ + i_, word.data(), word.size()) != 0) return fail();
  i_ += static_cast<uint32_t>(word.size());
  first_ = false;
  return true;
}

bool Pull::string() {
  ++i_;  // the opening quote
  for (;;) {
    // The run covers plain characters in bulk; the byte it stops on is sorted out below, and then
    // the run resumes.
    i_ += static_cast<uint32_t>(text::json_string_run<true>(p_ + i_, n_ - i_));
    if (i_ >= n_) return fail();
    const unsigned char c = static_cast<unsigned char>(p_[i_]);
    if (c == '"') {
      ++i_;
      first_ = false;
      return true;
    }
    if (c == '\\') {
      escaped_ = true;
      if (!escape()) return false;
    } else if (c < 0x20) {
      return fail();
    } else if (!utf8_sequence()) {
      return false;
    }
  }
}

bool Pull::escape() {
  ++i_;  // the backslash
  if (i_ >= n_) return fail();
  auto hex4 = [&](uint32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= n_) return false;
      const int h = text::hex_value(p_[i_]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<uint32_t>(h);
      ++i_;
    }
    return true;
  };
  switch (p_[i_]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      ++i_;
      return true;
    case 'u': {
      ++i_;
      uint32_t cp = 0;
      // A low surrogate cannot come first, and a high one must be followed directly by an escaped
      // low one. unescape() relies on this when it combines the two without looking.
      if (!hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return fail();
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i_ + 1 >= n_ || p_[i_] != '\\' || p_[i_ + 1] != 'u') return fail();
        i_ += 2;
        uint32_t low = 0;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail();
      }
      return true;
    }
    default:
      return fail();
  }
}

bool Pull::utf8_sequence() {
  const text::Decoded d = text::decode(std::string_view(p_, n_), i_);
  if (d.code_point == text::kInvalid) return fail();
  i_ += static_cast<uint32_t>(d.length);
  return true;
}

bool Pull::number() {
  const uint32_t begin = i_;
  bool negative = false;
  bool fraction = false;
  if (p_[i_] == '-') {
    negative = true;
    ++i_;
    if (i_ >= n_) return fail();
  }
  // A leading zero ends the integer part, so "01" leaves the '1' unread and the next step refuses
  // it.
  if (p_[i_] == '0') {
    ++i_;
  } else if (is_digit(p_[i_])) {
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  } else {
    return fail();
  }
  if (i_ < n_ && p_[i_] == '.') {
    fraction = true;
    ++i_;
    if (i_ >= n_ || !is_digit(p_[i_])) return fail();
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    fraction = true;
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_ || !is_digit(p_[i_])) return fail();
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  }
  // Long integers and every float are checked for the double range, as
  // the tree parser checks them.
  const uint32_t digits = i_ - begin - (negative ? 1 : 0);
  // An integer of at most 18 digits is below 10^18, far inside the double range, so the common
  // case skips the costlier check.
  if ((fraction || digits > 18) && internal::overflows_double(std::string_view(p_ + begin, i_ - begin))) {
    return fail();
  }
  first_ = false;
  return true;
}

bool Pull::escaped_key_matches(std::string_view raw_key, std::string_view name) {
  std::string scratch;
  unescape(raw_key, scratch);
  return scratch == name;
}

// Stopping early is allowed: after the key "a" of {"a":[1,2],"b":3}, this reads the array, then
// "b" and 3, then the closer. Afterwards only white space may remain. An empty text fails, since a
// value is required.
bool Pull::end() {
  if (failed_) return false;
  if (depth_ == 0 && !whole_) {
    if (!value()) return false;
  }
  // Whatever the caller left unread is read now: a value owed after a key,
  // then the rest of every open container.
  while (depth_ > 0) {
    const bool in_object = objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1;
    if (owe_value_) {
      if (!value()) return false;
      continue;
    }
    std::string_view k;
    const bool more = in_object ? key(k) : element();
    if (failed_) return false;
    if (more && !value()) return false;
  }
  skip_space();
  if (i_ != n_) return fail();
  return true;
}

// The result points into `body` when there is no backslash and into `scratch` otherwise, so keep
// both alive and unchanged while using it.
std::string_view unescaped(std::string_view body, std::string& scratch) {
  if (body.find('\\') == std::string_view::npos) return body;
  unescape(body, scratch);
  return scratch;
}

std::optional<std::string_view> pulled_string(std::string_view raw, std::string& scratch) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  return unescaped(raw.substr(1, raw.size() - 2), scratch);
}

// Takes whole numbers only: "12.5" and "1e3" stop the conversion early, and 18446744073709551616
// is out of range, so each gives nothing.
std::optional<uint64_t> pulled_unsigned(std::string_view raw) {
  if (raw.empty() || !is_digit(raw[0])) return std::nullopt;
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return out;
}

std::optional<int64_t> pulled_signed(std::string_view raw) {
  if (raw.empty() || !(raw[0] == '-' || is_digit(raw[0]))) return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return out;
}

// The first-character test keeps out "inf" and "nan", which from_chars would accept.
std::optional<double> pulled_double(std::string_view raw) {
  if (raw.empty() || !(raw[0] == '-' || is_digit(raw[0]))) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  // number() has already refused values too large for a double, which leaves those too near zero,
  // such as 1e-400. Text that did not pass through the reader would get 0.0 for 1e400 too.
  if (ec == std::errc::result_out_of_range) return 0.0;
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return out;
}

// Looks only at the first character and expects text from value(); anything unrecognised, even an
// empty view, counts as Number.
Kind pulled_kind(std::string_view raw) {
  switch (raw.empty() ? '\0' : raw[0]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    default: return Kind::Number;
  }
}

}  // namespace json
