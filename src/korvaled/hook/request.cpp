#include "korvaled/hook/request.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/errors/try.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::hook {

namespace {

constexpr int kBadRequest = 400;
constexpr int kTooLarge = 413;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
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

struct RequestLine {
  std::string method;
  std::string target;
};

// "METHOD TARGET HTTP/1.1", one space apart; HTTP/1.0 is taken too.
std::optional<RequestLine> request_line(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!token(method) || target.empty() || target.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  return RequestLine{std::string(method), std::string(target)};
}

// An unsigned 64-bit number in the base: digits only, as HTTP writes a
// length. A sign would be read by one parser and refused by another.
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

// A buffered reader that counts the head.
class Reader {
 public:
  explicit Reader(const Source& source) : source_(source) {}

  // One line without its ending CR and LF characters, counted against the
  // head budget; 400 when it cannot be had whole.
  std::expected<std::string, int> line() {
    const size_t budget = consumed_ >= kHeadBudget ? 0 : kHeadBudget - consumed_;
    std::string out;
    for (;;) {
      if (out.size() >= budget) return std::unexpected(kBadRequest);
      if (!fill()) return std::unexpected(kBadRequest);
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
    if (!text::is_valid_utf8(out)) return std::unexpected(kBadRequest);
    // Each line ends with CR LF and holds no other control character: a
    // bare LF or CR, or a NUL, is read differently by other parsers.
    if (!out.ends_with("\r\n")) return std::unexpected(kBadRequest);
    out.resize(out.size() - 2);
    if (std::any_of(out.begin(), out.end(), [](char c) { return control(c); })) return std::unexpected(kBadRequest);
    return out;
  }

  // Exactly `size` bytes appended to `out`.
  bool bytes(size_t size, std::string& out) {
    while (size > 0) {
      if (!fill()) return false;
      const size_t take = std::min(size, end_ - start_);
      out.append(buffer_ + start_, take);
      start_ += take;
      size -= take;
    }
    return true;
  }

 private:
  bool fill() {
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

  const Source& source_;
  char buffer_[kBufferSize];
  size_t start_ = 0;
  size_t end_ = 0;
  size_t consumed_ = 0;
};

std::expected<std::string, int> chunked_body(Reader& reader) {
  std::string body;
  for (;;) {
    auto line = TRY(reader.line());
    std::string_view size_text(line);
    size_text = trim(size_text.substr(0, size_text.find(';')));
    const auto size = number(size_text, 16);
    if (!size) return std::unexpected(kBadRequest);
    if (*size == 0) {
      for (;;) {  // trailers
        auto trailer = TRY(reader.line());
        if (trailer.empty()) return body;
      }
    }
    if (*size > kBodyLimit - body.size()) return std::unexpected(kTooLarge);
    if (!reader.bytes(static_cast<size_t>(*size), body)) return std::unexpected(kBadRequest);
    std::string line_end;
    if (!reader.bytes(2, line_end) || line_end != "\r\n") return std::unexpected(kBadRequest);
  }
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::expected<Request, int> read_request(const Source& source, const HeadSeen& head_seen) {
  Reader reader(source);
  Request request;
  auto first = TRY(reader.line());
  auto parsed = request_line(first);
  if (!parsed) return std::unexpected(kBadRequest);
  request.method = std::move(parsed->method);
  request.target = std::move(parsed->target);

  for (;;) {
    auto line = TRY(reader.line());
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return std::unexpected(kBadRequest);
    const std::string_view text(line);
    // No blank before the colon nor a folded line: the name is a token.
    if (!token(text.substr(0, colon))) return std::unexpected(kBadRequest);
    request.headers.emplace_back(lower(text.substr(0, colon)), std::string(trim(text.substr(colon + 1))));
  }
  if (head_seen) head_seen(request);

  // Two framings are two readings of where the body ends: refused at once,
  // before a body that fits one of them is waited for.
  if (request.header("transfer-encoding") && request.header("content-length")) return std::unexpected(kBadRequest);
  if (auto coding = request.header("transfer-encoding");
      coding && lower(*coding).find("chunked") != std::string::npos) {
    auto body = TRY(chunked_body(reader));
    request.body = std::move(body);
    return request;
  }
  if (auto length_text = request.header("content-length")) {
    const auto length = number(*length_text, 10);
    if (!length) return std::unexpected(kBadRequest);
    if (*length > kBodyLimit) return std::unexpected(kTooLarge);
    if (!reader.bytes(static_cast<size_t>(*length), request.body)) return std::unexpected(kBadRequest);
  }
  return request;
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

}  // namespace korvaled::hook
