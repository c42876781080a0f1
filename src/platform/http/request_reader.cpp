#include "platform/http/request_reader.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors/try.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace http {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return trim_end(text);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// The characters of a method or a header name.
bool token(std::string_view text) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

// "METHOD TARGET HTTP/1.1", one space apart; HTTP/1.0 is taken too.
std::optional<RequestHead> request_line(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!token(method) || target.empty() || target.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  return RequestHead{std::string(method), std::string(target), {}};
}

// Digits of the base alone, no sign, within 64 bits: what a length or a
// chunk size is to every parser alike.
std::optional<std::uint64_t> number(std::string_view text, unsigned base) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int value_of_c = base == 16 ? ::text::hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (value_of_c < 0) return std::nullopt;
    const auto digit = static_cast<unsigned>(value_of_c);
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

int status_of(Refusal refusal) { return refusal == Refusal::TooLarge ? 413 : 400; }

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::expected<RequestHead, Refusal> RequestReader::head() {
  auto first = TRY(line());
  auto head = request_line(first);
  if (!head) return std::unexpected(Refusal::BadRequest);
  for (;;) {
    auto header = TRY(line());
    if (header.empty()) break;
    const size_t colon = header.find(':');
    if (colon == std::string::npos) return std::unexpected(Refusal::BadRequest);
    const std::string_view text(header);
    // No blank before the colon nor a folded line: the name is a token.
    if (!token(text.substr(0, colon))) return std::unexpected(Refusal::BadRequest);
    head->headers.emplace_back(lower(text.substr(0, colon)), std::string(trim(text.substr(colon + 1))));
  }
  return std::move(*head);
}

std::expected<std::string, Refusal> RequestReader::body(const RequestHead& head, std::size_t limit) {
  // Two framings are two readings of where the body ends: refused at once,
  // before a body that fits one of them is waited for.
  const auto coding = head.header("transfer-encoding");
  const auto length_text = head.header("content-length");
  if (coding && length_text) return std::unexpected(Refusal::BadRequest);
  if (coding && lower(*coding).find("chunked") != std::string::npos) return chunked(limit);
  std::string body;
  if (length_text) {
    const auto length = number(*length_text, 10);
    if (!length) return std::unexpected(Refusal::BadRequest);
    if (*length > limit) return std::unexpected(Refusal::TooLarge);
    if (!bytes(static_cast<size_t>(*length), body)) return std::unexpected(Refusal::BadRequest);
  }
  return body;
}

std::expected<std::string, Refusal> RequestReader::chunked(std::size_t limit) {
  std::string body;
  for (;;) {
    auto size_line = TRY(line());
    // The size's digits start the line; blanks may stand only between
    // them and an extension's ";".
    std::string_view size_text(size_line);
    const size_t extension = size_text.find(';');
    size_text = size_text.substr(0, extension);
    if (extension != std::string_view::npos) size_text = trim_end(size_text);
    const auto size = number(size_text, 16);
    if (!size) return std::unexpected(Refusal::BadRequest);
    if (*size == 0) {
      for (;;) {  // trailers
        auto trailer = TRY(line());
        if (trailer.empty()) return body;
      }
    }
    if (*size > limit - body.size()) return std::unexpected(Refusal::TooLarge);
    if (!bytes(static_cast<size_t>(*size), body)) return std::unexpected(Refusal::BadRequest);
    std::string line_end;
    if (!bytes(2, line_end) || line_end != "\r\n") return std::unexpected(Refusal::BadRequest);
  }
}

std::expected<std::string, Refusal> RequestReader::line() {
  const size_t budget = consumed_ >= budget_ ? 0 : budget_ - consumed_;
  std::string out;
  for (;;) {
    if (out.size() >= budget) return std::unexpected(Refusal::BadRequest);
    if (!fill()) return std::unexpected(Refusal::BadRequest);
    const size_t room = budget - out.size();
    const size_t available = std::min(end_ - start_, room);
    const char* begin = buffer_ + start_;
    const char* newline = static_cast<const char*>(std::memchr(begin, '\n', available));
    const size_t take = newline ? static_cast<size_t>(newline - begin) + 1 : available;
    out.append(begin, take);
    start_ += take;
    if (newline) break;
  }
  consumed_ += out.size();
  if (!text::is_valid_utf8(out)) return std::unexpected(Refusal::BadRequest);
  // Each line ends with CR LF and holds no other control character: a bare
  // LF or CR, or a NUL, is read differently by other parsers.
  if (!out.ends_with("\r\n")) return std::unexpected(Refusal::BadRequest);
  out.resize(out.size() - 2);
  if (std::any_of(out.begin(), out.end(), [](char c) { return control(c); })) {
    return std::unexpected(Refusal::BadRequest);
  }
  return out;
}

bool RequestReader::bytes(std::size_t size, std::string& out) {
  while (size > 0) {
    if (!fill()) return false;
    const size_t take = std::min(size, end_ - start_);
    out.append(buffer_ + start_, take);
    start_ += take;
    size -= take;
  }
  return true;
}

bool RequestReader::fill() {
  if (start_ < end_) return true;
  start_ = end_ = 0;
  for (;;) {
    const ssize_t n = source_(buffer_, sizeof buffer_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

Source timed_socket(int fd, const std::chrono::steady_clock::time_point& deadline) {
  return [fd, &deadline](char* buffer, size_t size) -> ssize_t {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      // A thread that ran late must not refuse what came in time.
      const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = ETIMEDOUT;
      return n;
    }
    const auto micros = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(micros / 1'000'000);
    timeout.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = ETIMEDOUT;
    return n;
  };
}

}  // namespace http
