/*
 * Splits text into lines from either end and offers the small text helpers the attention code
 * shares. `lines` and `LinesFromBottom` keep the same rules for line feeds and carriage returns,
 * so both see the same lines in opposite order. The pieces they return are views, valid only as
 * long as the text they were cut from.
 */
#include "attention/lines.h"

#include <cstring>

#include <utf8proc.h>

#include "platform/text/utf8.h"

namespace attention {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Ends once the text is used up, so "a\n" is one line, "a\n\nb" three, and empty text none.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool feed = end != std::string_view::npos;
    if (!feed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Removed only before a line feed; a last line without one keeps its carriage return.
    if (feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = feed ? end + 1 : end;
  }
  return out;
}

LinesFromBottom::LinesFromBottom(std::string_view text) : text_(text), end_(text.size()), done_(text.empty()) {
  // A final line feed ends the last line; it does not begin another.
  if (!done_ && text_.back() == '\n') --end_;
}

std::optional<std::string_view> LinesFromBottom::next() {
  if (done_) return std::nullopt;
  // Searches only the bytes before `end_`, so the feed that ends this line is not found. For
  // "a\nb\n", `end_` is 3 and the feed at 1 gives "b"; then `end_` is 1, nothing is found, and "a"
  // is the last line.
  const void* found = end_ == 0 ? nullptr : ::memrchr(text_.data(), '\n', end_);
  const std::size_t start = found == nullptr ? 0 : static_cast<const char*>(found) - text_.data() + 1;
  std::string_view line = text_.substr(start, end_ - start);
  const bool fed = end_ < text_.size();  // a line feed follows this line
  if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (found == nullptr) {
    done_ = true;
  } else {
    end_ = start - 1;
  }
  return line;
}

std::string_view trim(std::string_view text) { return ::text::trim(text); }
std::string_view trim_start(std::string_view text) { return ::text::trim_start(text); }
std::string_view trim_end(std::string_view text) { return ::text::trim_end(text); }

// The result can differ in byte length from the input, so offsets in one do not fit the other.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      ++at;
      continue;
    }
    const auto d = ::text::decode(text, at);
    if (d.code_point == ::text::kInvalid) {
      // Invalid bytes are kept as they are.
      out.append(text.substr(at, d.length));
    } else if (d.code_point == 0x130) {
      // Handled apart because its lower case is two code points, and utf8proc_tolower returns one.
      out += "i\xCC\x87";  // capital I with dot above: i and a combining dot
    } else {
      utf8proc_uint8_t buffer[4];
      const auto low = utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code_point));
      const auto n = utf8proc_encode_char(low, buffer);
      out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    at += d.length;
  }
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t n) { return ::text::first_chars(text, n); }

std::size_t char_count(std::string_view text) { return ::text::char_count(text); }

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Splits at either kind of slash on every platform; a path that ends in one gives an empty name.
std::string_view file_name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace attention
