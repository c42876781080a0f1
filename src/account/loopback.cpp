#include "account/loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/text/utf8.h"

namespace account::loopback {
namespace {

constexpr auto kConnectionLimit = std::chrono::seconds(2);
constexpr size_t kHeadLimit = 8192;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 <= head.size()) {
    ++start;
    const size_t end = head.find('\n', start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (ascii_iequal(text::trim(line.substr(0, colon)), name)) return text::trim(line.substr(colon + 1));
    }
    start = end;
  }
  return std::nullopt;
}

bool completion_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Reads one request head within the connection's deadline.
std::string read_head(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string bytes;
  char piece[1024];
  while (bytes.size() < kHeadLimit && bytes.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>(std::max<long long>(1, (left.count() + 999) / 1000));
    if (::poll(&p, 1, ms) <= 0) break;
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    bytes.append(piece, static_cast<size_t>(n));
  }
  return bytes;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

struct SsoListener::Socket {
  sys::Fd fd;
};

sys::Result<SsoListener> SsoListener::bind() {
  auto listener = sys::tcp_listen_loopback(0, 16);
  if (!listener) return std::unexpected(listener.error());
  SsoListener out;
  out.socket_ = std::make_shared<Socket>(Socket{std::move(listener->fd)});
  out.port_ = listener->port;
  return out;
}

std::optional<std::string> SsoListener::wait(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto accepted = sys::accept_for(socket_->fd.get(), std::max(left, std::chrono::milliseconds(0)));
    if (!accepted || !*accepted) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      if (!accepted) ::usleep(50'000);
      continue;
    }
    const sys::Fd connection = std::move(**accepted);
    const auto connection_deadline = std::chrono::steady_clock::now() + kConnectionLimit;
    timeval send_limit{2, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    const std::string head = text::lossy_utf8(read_head(connection.get(), connection_deadline));
    auto value = secret_in(head, port_);
    write_all(connection.get(), page(value.has_value()));
    if (value) return value;
  }
}

std::optional<std::string> secret_in(std::string_view head, std::uint16_t port) {
  const auto host = header(head, "host");
  if (!host || *host != fmt::format("127.0.0.1:{}", port)) return std::nullopt;
  if (const auto dest = header(head, "sec-fetch-dest"); dest && *dest != "document") return std::nullopt;
  std::string_view first = head.substr(0, head.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  const size_t space = first.find(' ');
  if (space == std::string_view::npos || first.substr(0, space) != "GET") return std::nullopt;
  std::string_view target = first.substr(space + 1);
  target = target.substr(0, target.find(' '));
  const size_t question = target.find('?');
  if (question == std::string_view::npos || target.substr(0, question) != "/korvale/sso") return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (const size_t eq = part.find('='); eq != std::string_view::npos && part.substr(0, eq) == "done") {
      const std::string_view value = part.substr(eq + 1);
      if (value.empty() || value.size() > 128) return std::nullopt;
      for (const char c : value) {
        if (!completion_char(c)) return std::nullopt;
      }
      return std::string(value);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string page(bool found) {
  const std::string body = fmt::format(
      "<!doctype html><meta charset=utf-8><title>Korvale</title><body style=\"{}\"><p>{}</p></body>",
      "font:16px system-ui;margin:4em auto;max-width:32em", found ? kFoundPage : kNothingPage);
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n{}",
      found ? "200 OK" : "404 Not Found", body.size(), body);
}

}  // namespace account::loopback
