/*
 * Waits on a loopback port for the browser's return from a single sign-on and takes the completion
 * value out of the request. bind opens the socket; wait then serves one connection at a time,
 * reads the request head, lets secret_in judge it and writes page as the answer. A request that
 * does not fit gets the 404 page and the waiting goes on until the caller's deadline.
 */
#include "account/loopback.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "platform/errors/try.h"
#include "platform/http/request_reader.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"

namespace account::loopback {
namespace {

// Bounds the reading of one request, so a browser that connects and sends nothing cannot hold up
// the connections behind it for long.
constexpr auto kConnectionLimit = std::chrono::seconds(2);
constexpr size_t kHeadLimit = 8192;

bool completion_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// send may take only part of the bytes, so it repeats with the rest. MSG_NOSIGNAL keeps a closed
// connection from raising SIGPIPE; an error ends the writing quietly, as the value has been read
// by then.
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
  // Port 0 lets the system pick a free port, which is why the chosen one is kept for port() and
  // for the Host check.
  auto listener = TRY(sys::tcp_listen_loopback(0, 16));
  SsoListener out;
  out.socket_ = std::make_shared<Socket>(Socket{std::move(listener.fd)});
  out.port_ = listener.port;
  return out;
}

std::optional<std::string> SsoListener::wait(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Counted anew in each round, so refused requests do not extend the wait. It can be negative
    // by now, hence the clamp to 0 below.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto accepted = sys::accept_for(socket_->fd.get(), std::max(left, std::chrono::milliseconds(0)));
    if (!accepted || !*accepted) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      // An accept that fails at once would otherwise make this loop spin; running out of time
      // needs no pause.
      if (!accepted) ::usleep(50'000);
      continue;
    }
    const sys::Fd connection = std::move(**accepted);
    const auto connection_deadline = std::chrono::steady_clock::now() + kConnectionLimit;
    timeval send_limit{2, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    http::RequestReader reader(http::timed_socket(connection.get(), connection_deadline), kHeadLimit);
    const auto head = reader.head();
    auto value = head ? secret_in(*head, port_) : std::nullopt;
    write_all(connection.get(), page(value.has_value()));
    if (value) return value;
  }
}

std::optional<std::string> secret_in(const http::RequestHead& head, std::uint16_t port) {
  const auto host = head.header("host");
  if (!host || *host != fmt::format("127.0.0.1:{}", port)) return std::nullopt;
  // Browsers send "document" for a page opened in a tab, and other values for images, scripts or
  // frames. A request without the header passes.
  if (const auto dest = head.header("sec-fetch-dest"); dest && *dest != "document") return std::nullopt;
  if (head.method != "GET") return std::nullopt;
  const std::string_view target = head.target;
  const size_t question = target.find('?');
  if (question == std::string_view::npos || target.substr(0, question) != "/korvale/sso") return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    // The first "done" decides: "a=1&done=Ab_9" gives "Ab_9", while "done=&done=Ab_9" gives none.
    // The value is not percent-decoded, so a "%" in it is refused.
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

std::optional<std::string> secret_in(std::string_view request, std::uint16_t port) {
  http::RequestReader reader(
      [request](char* buffer, size_t room) mutable -> ssize_t {
        const size_t n = std::min(room, request.size());
        std::copy_n(request.data(), n, buffer);
        request.remove_prefix(n);
        return static_cast<ssize_t>(n);
      },
      kHeadLimit);
  const auto head = reader.head();
  if (!head) return std::nullopt;
  return secret_in(*head, port);
}

// The body is built first because Content-Length needs its size in bytes. Nothing from the request
// is put into the page.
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
