/*
 * Splits an HTTP answer into head and body while its bytes arrive in pieces of any size. feed()
 * gathers one head line at a time in head_, carrying an unfinished one over to the next call,
 * until an empty line sets in_body_; after that it fills body_ up to the length taken from the
 * head. finish() comes last and only once, since it moves the body out.
 */
#include "cdp/http_answer.h"

#include <algorithm>
#include <charconv>

#include "platform/text/utf8.h"

namespace cdp::http {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

void AnswerReader::head_line(std::string_view line) {
  if (line.empty() || line == "\n" || line == "\r\n") {
    in_body_ = true;
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  if (!equals_ignoring_case(trimmed(line.substr(0, colon)), "content-length")) return;
  const std::string_view value = trimmed(line.substr(colon + 1));
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The whole value must be a decimal number. "12x", an empty value or a number too large for
  // size_t gives 0, thus an empty body; a readable number above kMaxBody is cut to it.
  length_ = ec == std::errc() && end == value.data() + value.size() && !value.empty() ? std::min(length, kMaxBody) : 0;
}

Result<void> AnswerReader::feed(std::string_view bytes) {
  while (!bytes.empty() && !in_body_) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
    // Counted before the append and over all lines, so head_ stays within the limit even if no
    // newline ever comes.
    head_size_ += take;
    if (head_size_ > kMaxHead) return std::unexpected(CdpError::protocol("bad answer from the DevTools port"));
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (newline == std::string_view::npos) break;
    head_line(head_);
    head_.clear();
  }
  // Bytes past length_ are dropped: with a length of 10 and 8 bytes held, 2 more are taken.
  if (in_body_ && body_.size() < length_) body_.append(bytes.substr(0, length_ - body_.size()));
  return {};
}

Result<std::string> AnswerReader::finish() {
  if (!in_body_) {
    // The stream ended inside the head: what there is of a last line counts.
    if (!head_.empty()) head_line(head_);
    in_body_ = true;
  }
  if (body_.size() < length_) return std::unexpected(CdpError::connection("the DevTools port's answer ended early"));
  if (!text::is_valid_utf8(body_)) return std::unexpected(CdpError::protocol("bad answer from the DevTools port"));
  return std::move(body_);
}

}  // namespace cdp::http
