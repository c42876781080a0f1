/*
 * Reads one line of JSON a token at a time by moving an index over a view, so the text must
 * outlive the cursor and the views it hands out. Strings without an escape are given as views into
 * the line; the others fall back to a decoder that writes into a buffer. The begin, next and end
 * calls for objects and arrays share one flag that tells whether a comma is due, and it serves
 * nested containers because closing one marks its parent as having read a value. Skipping a value
 * checks its syntax without decoding it.
 */
#include "usage/claude/line_cursor.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <array>

#include "platform/text/hex.h"
#include "platform/text/runs.h"
#include "platform/text/utf8.h"

namespace usage::claude {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// At the end of the text peek answers '\0', so asking for a real character there fails without a
// bounds test.
bool LineCursor::consume(char c) {
  if (peek() != c) return false;
  ++i_;
  return true;
}

bool LineCursor::string(std::string& out, size_t limit) {
  out.clear();
  if (!consume('"')) return false;
  while (i_ < s_.size()) {
    // Copy the plain run up to the next quote or backslash in one go.
    const size_t run = i_ + text::json_string_run(s_.data() + i_, s_.size() - i_);
    // The size test also keeps limit - out.size() from wrapping, since a decoded escape can carry
    // out past the limit. With a limit of 5, "hello world" appends "hello" and the scan runs on to
    // the closing quote.
    if (out.size() < limit) out.append(s_.substr(i_, std::min(run - i_, limit - out.size())));
    i_ = run;
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without the cast.
    if (i_ >= s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return false;
    if (s_[i_] == '"') {
      ++i_;
      return true;
    }
    if (++i_ >= s_.size()) return false;
    const char e = s_[i_++];
    // Past the limit escapes are still checked, their bytes dropped.
    std::string spare;
    std::string& to = out.size() < limit ? out : spare;
    switch (e) {
      case '"': to.push_back('"'); break;
      case '\\': to.push_back('\\'); break;
      case '/': to.push_back('/'); break;
      case 'b': to.push_back('\b'); break;
      case 'f': to.push_back('\f'); break;
      case 'n': to.push_back('\n'); break;
      case 'r': to.push_back('\r'); break;
      case 't': to.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](uint32_t& v) {
          if (i_ + 4 > s_.size()) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = text::hex_value(s_[i_ + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
          }
          i_ += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
          i_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(to, static_cast<char32_t>(cp));
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Relies on plain_string leaving the cursor before the quote when it fails, so the string can be
// read again from its start. Adding to a forward_list moves none of its nodes, so views given out
// earlier stay good.
bool LineCursor::string(std::string_view& out, std::forward_list<std::string>& keep) {
  if (plain_string(out)) return true;
  std::string text;
  if (!string(text)) return false;
  out = keep.emplace_front(std::move(text));
  return true;
}

// A string without escapes comes back whole, even when longer than limit, as a view copies
// nothing. Otherwise out holds until scratch is next changed.
bool LineCursor::string_start(std::string_view& out, std::string& scratch, size_t limit) {
  if (plain_string(out)) return true;
  if (!string(scratch, limit)) return false;
  out = scratch;
  return true;
}

bool LineCursor::skip_string() {
  if (!consume('"')) return false;
  while (i_ < s_.size()) {
    i_ += text::json_string_run(s_.data() + i_, s_.size() - i_);
    if (i_ >= s_.size()) break;
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '\\') {
      if (i_ + 1 >= s_.size()) return false;
      const char e = s_[i_ + 1];
      if (e == 'u') {
        if (i_ + 6 > s_.size()) return false;
        for (int k = 2; k < 6; ++k) {
          if (text::hex_value(s_[i_ + k]) < 0) return false;
        }
        i_ += 6;
        continue;
      }
      // strchr also finds the zero that ends its list, so a NUL byte after the backslash needs its
      // own test.
      if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return false;
      i_ += 2;
      continue;
    }
    ++i_;
  }
  return false;
}

bool LineCursor::null() {
  skip_space();
  if (s_.substr(i_, 4) != "null") return false;
  i_ += 4;
  return true;
}

bool LineCursor::boolean(bool& out) {
  skip_space();
  if (s_.substr(i_, 4) == "true") {
    i_ += 4;
    out = true;
    return true;
  }
  if (s_.substr(i_, 5) == "false") {
    i_ += 5;
    out = false;
    return true;
  }
  return false;
}

// Walks the JSON grammar itself because from_chars would also take forms such as 007 or inf. An
// exponent sets fraction too, so 1e3 is no integer to the callers.
bool LineCursor::number_literal(std::string_view& raw, bool& fraction) {
  skip_space();
  const size_t start = i_;
  fraction = false;
  if (i_ < s_.size() && s_[i_] == '-') ++i_;
  if (i_ >= s_.size() || !is_digit(s_[i_])) return false;
  // A leading zero ends the integer part: of 012 just the 0 is taken, and the 12 left behind fails
  // as the next token.
  if (s_[i_] == '0') {
    ++i_;
  } else {
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (i_ < s_.size() && s_[i_] == '.') {
    fraction = true;
    ++i_;
    if (i_ >= s_.size() || !is_digit(s_[i_])) return false;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    fraction = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size() || !is_digit(s_[i_])) return false;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  raw = s_.substr(start, i_ - start);
  return true;
}

bool LineCursor::unsigned_integer(uint64_t& out) {
  std::string_view raw;
  bool fraction = false;
  // After a success raw holds at least one digit, so raw[0] exists. The sign test refuses -0 as
  // well.
  if (!number_literal(raw, fraction) || fraction || raw[0] == '-') return false;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  return ec == std::errc{} && end == raw.data() + raw.size();
}

bool LineCursor::signed_integer(int64_t& out) {
  std::string_view raw;
  bool fraction = false;
  if (!number_literal(raw, fraction) || fraction) return false;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  return ec == std::errc{} && end == raw.data() + raw.size();
}

bool LineCursor::number(double& out) {
  std::string_view raw;
  bool fraction = false;
  if (!number_literal(raw, fraction)) return false;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  // A literal too large for a double, such as 1e400, comes back from from_chars as an error.
  return ec == std::errc{} && end == raw.data() + raw.size();
}

bool LineCursor::begin_object() {
  if (!consume('{')) return false;
  first_ = true;
  return true;
}

bool LineCursor::end_object() {
  if (peek() != '}') return false;
  ++i_;
  first_ = false;  // the enclosing container has now read a value
  return true;
}

bool LineCursor::next_key(std::string& key) {
  if (!first_ && !consume(',')) return false;
  // From here a comma is due, unless the value opens a container and sets the flag anew; closing
  // that container clears it again.
  first_ = false;
  return string(key) && consume(':');
}

// A run that ends at a backslash, a control character or the end of the text is left to string,
// which decodes or refuses it.
bool LineCursor::plain_string(std::string_view& out) {
  if (peek() != '"') return false;
  const size_t start = i_ + 1;
  const size_t run = start + text::json_string_run(s_.data() + start, s_.size() - start);
  if (run >= s_.size() || s_[run] != '"') return false;
  out = s_.substr(start, run - start);
  i_ = run + 1;
  return true;
}

bool LineCursor::next_key(std::string_view& key, std::string& scratch) {
  if (!first_ && !consume(',')) return false;
  first_ = false;
  if (!plain_string(key)) {
    if (!string(scratch)) return false;
    key = scratch;
  }
  return consume(':');
}

bool LineCursor::begin_array() {
  if (!consume('[')) return false;
  first_ = true;
  return true;
}

bool LineCursor::end_array() {
  if (peek() != ']') return false;
  ++i_;
  first_ = false;
  return true;
}

bool LineCursor::next_element() {
  if (!first_ && !consume(',')) return false;
  first_ = false;
  return true;
}

namespace {

// The closers a skipped value still owes, one bit each ('}' set, ']' clear),
// held without touching the heap.
class Closers {
 public:
  static constexpr size_t kMost = 1024;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Writes the bit in both cases, since a popped closer leaves its old one behind. With 70 closers
  // held, the next goes to word 1, bit 6. The caller must keep the size below kMost.
  void push_back(char closer) {
    words_[size_ / 64] = (words_[size_ / 64] & ~bit(size_)) | (closer == '}' ? bit(size_) : 0);
    ++size_;
  }
  void pop_back() { --size_; }
  char back() const { return (words_[(size_ - 1) / 64] & bit(size_ - 1)) != 0 ? '}' : ']'; }

 private:
  static uint64_t bit(size_t i) { return uint64_t{1} << (i % 64); }
  std::array<uint64_t, kMost / 64> words_{};
  size_t size_ = 0;
};

}  // namespace

// Iterative, so a hostile line nests as deep as it likes without touching
// the stack; past max_depth it is simply refused.
bool LineCursor::skip_value(int max_depth) {
  Closers open;  // the closers still owed, innermost last
  bool expect_value = true;
  while (true) {
    if (expect_value) {
      const char c = peek();
      if (c == '{' || c == '[') {
        // Counts the containers already open: a max_depth of 2 passes [[1]] and refuses [[[1]]],
        // and 0 still lets plain values through.
        if (static_cast<int>(open.size()) >= max_depth) return false;
        if (open.size() == Closers::kMost) return false;
        ++i_;
        open.push_back(c == '{' ? '}' : ']');
        // An empty container is closed here, so that a closer where a value is due stays an error:
        // in [1,] the ] after the comma reaches number_literal, which refuses it.
        const char next = peek();
        if (next == open.back()) {
          ++i_;
          open.pop_back();
          expect_value = false;
        } else if (c == '{') {
          if (!skip_string() || !consume(':')) return false;
        }
        if (open.empty() && !expect_value) {
          first_ = false;
          return true;
        }
        continue;
      }
      if (c == '"') {
        if (!skip_string()) return false;
      } else if (c == 't' || c == 'f') {
        bool b = false;
        if (!boolean(b)) return false;
      } else if (c == 'n') {
        if (!null()) return false;
      } else {
        std::string_view raw;
        bool fraction = false;
        if (!number_literal(raw, fraction)) return false;
      }
      expect_value = false;
    }
    if (open.empty()) {
      first_ = false;
      return true;
    }
    const char c = peek();
    // Closing a container completes a value of its parent, so the loop goes on to the parent's
    // comma or closer. A wrong closer, as in [1}, is neither and fails.
    if (c == open.back()) {
      ++i_;
      open.pop_back();
      continue;
    }
    if (c != ',') return false;
    ++i_;
    if (open.back() == '}' && (!skip_string() || !consume(':'))) return false;
    expect_value = true;
  }
}

}  // namespace usage::claude
