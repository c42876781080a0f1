#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/text/escape.h"

namespace json {
namespace {

// Digits and decimal exponent of the shortest representation, from
// to_chars' scientific form "d.ddde±x".
template <typename F>
std::string format_shortest(F value, int fixed_limit) {
  if (!std::isfinite(value)) throw NonFinite();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t k = pos; k < e; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  // The decimal point sits after `point` digits.
  const int length = static_cast<int>(digits.size());
  const int point = exp10 + 1;
  if (point >= length && point <= fixed_limit) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= fixed_limit) {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace

void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  text::append_escaped<text::kJsonEscapes>(out, value);
  out += '"';
}

std::string format_double(double value) { return format_shortest(value, 16); }
std::string format_float(float value) { return format_shortest(value, 13); }

void Writer::newline_indent(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (pretty_) newline_indent(stack_.size());
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::integer(uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void Writer::integer(int64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void Writer::number(double value) {
  std::string text = format_double(value);  // throws before anything is written
  before_value();
  out_ += text;
}

void Writer::number(float value) {
  std::string text = format_float(value);
  before_value();
  out_ += text;
}

namespace {
// Each byte value as it follows the one before: a comma, then one to three
// digits, in four bytes, with the length that counts.
struct ByteTexts {
  char text[256][4];
  uint8_t length[256];
  ByteTexts() {
    for (int b = 0; b < 256; ++b) {
      text[b][0] = ',';
      auto [end, ec] = std::to_chars(text[b] + 1, text[b] + 4, b);
      (void)ec;
      length[b] = static_cast<uint8_t>(end - text[b]);
    }
  }
};
const ByteTexts kByteTexts;
}  // namespace

void Writer::byte_values(const uint8_t* data, size_t size) {
  before_value();
  const size_t start = out_.size();
  out_.resize(start + 2 + size * 4);  // at most a comma and three digits each
  char* const first = out_.data() + start;
  char* p = first;
  // Every value is written with the comma before it, the first one's
  // comma then becoming the bracket: one store per value and no branch,
  // the input read eight bytes (little-endian) at a time.
  size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    uint64_t eight;
    std::memcpy(&eight, data + k, 8);
    for (int j = 0; j < 8; ++j) {
      const unsigned b = static_cast<unsigned>(eight >> (8 * j)) & 0xFF;
      std::memcpy(p, kByteTexts.text[b], 4);
      p += kByteTexts.length[b];
    }
  }
  for (; k < size; ++k) {
    std::memcpy(p, kByteTexts.text[data[k]], 4);
    p += kByteTexts.length[data[k]];
  }
  if (p == first) ++p;  // no values: the bracket stands alone
  *first = '[';
  *p++ = ']';
  out_.resize(static_cast<size_t>(p - out_.data()));
}

void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
}

void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, true});
}

void Writer::key(std::string_view name) {
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (pretty_) newline_indent(stack_.size());
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent(stack_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, true});
}

void Writer::end_array() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent(stack_.size());
  out_ += ']';
}

}  // namespace json
