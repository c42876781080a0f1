/*
 * Opens the two ends of a local stream socket: connect_within() for a client and listen() for a
 * service. Both choose by the address between a socket file and an abstract name, and both build
 * abstract names with abstract_address(), so that the two ends agree byte for byte. Failures come
 * back as values, a sys::Error when connecting and a text when listening.
 */
#include "host_client/transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_client/duration_text.h"
#include "platform/sys/socket.h"
#include "platform/sys/unix_socket.h"

namespace host_client::transport {

namespace {

constexpr std::string_view kInteriorNul = "filesystem paths cannot contain interior nuls";

sys::Error timed_out(std::chrono::nanoseconds timeout) {
  return sys::Error::with_detail(ETIMEDOUT, "timed out after " + compact_duration(timeout));
}

// An address in the abstract namespace: a leading zero byte, then the name.
std::expected<socklen_t, int> abstract_address(const std::string& name, sockaddr_un& sa) {
  sa = {};
  sa.sun_family = AF_UNIX;
  // The leading zero takes one byte of sun_path. With Linux's 108 bytes a name of 107 fits and one
  // of 108 is refused.
  if (name.size() + 1 > sizeof(sa.sun_path)) return std::unexpected(ENAMETOOLONG);
  std::memcpy(sa.sun_path + 1, name.data(), name.size());
  // The length ends with the name, because in the abstract namespace trailing zeros would be part
  // of it. "korvaled-1" gives 2 + 1 + 10 = 13.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

std::expected<sys::Fd, sys::Error> connect_abstract(const std::string& name, std::chrono::nanoseconds timeout) {
  sockaddr_un sa;
  auto length = abstract_address(name, sa);
  if (!length) return std::unexpected(sys::Error::from_errno(length.error()));
  sys::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(sys::Error::last());
  // Rounded up, since a limit under a millisecond would otherwise become 0, which SO_SNDTIMEO
  // takes as no limit. 1500 ms gives 1 s and 500000 us.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  if (ms > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), *length) == 0) break;
    if (errno == EINTR) continue;
    // EAGAIN is what Linux reports when the send limit runs out while the listener's queue is
    // full.
    if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT) return std::unexpected(timed_out(timeout));
    return std::unexpected(sys::Error::last());
  }
  // A zero limit turns it off again; otherwise later writes on the connection would time out too.
  const timeval none{};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

}  // namespace

std::expected<sys::Fd, sys::Error> connect_within(const Address& address, std::chrono::nanoseconds timeout) {
  if (const auto* pipe = std::get_if<Address::Pipe>(&address.where)) return connect_abstract(pipe->name, timeout);
  const std::string& path = std::get<Address::Unix>(address.where).path.native();
  // The system reads a path up to its first zero byte, so "/tmp/a\0b" would reach "/tmp/a".
  if (path.find('\0') != std::string::npos)
    return std::unexpected(sys::Error::invalid_input(std::string(kInteriorNul)));
  auto fd = sys::unix_connect(path, std::chrono::ceil<std::chrono::milliseconds>(timeout));
  if (fd) return std::move(*fd);
  if (fd.error().code() == ETIMEDOUT) return std::unexpected(timed_out(timeout));
  return std::unexpected(sys::Error::from_errno(fd.error().code()));
}

Listener::~Listener() {
  // The file is empty for an abstract name and after keep_file(), and then nothing is removed.
  if (fd_.valid() && !file_.empty()) ::unlink(file_.c_str());
}

namespace {

std::expected<Listener, std::string> listen_abstract(const std::string& name) {
  sys::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(sys::Error::last("socket").text());
  sockaddr_un sa;
  auto length = abstract_address(name, sa);
  if (!length) return std::unexpected(sys::Error(length.error(), "bind").text());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), *length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    return std::unexpected(sys::Error::last("bind").text());
  }
  return Listener(std::move(fd), {});
}

}  // namespace

std::expected<Listener, std::string> listen(const Address& address) {
  if (const auto* pipe = std::get_if<Address::Pipe>(&address.where)) return listen_abstract(pipe->name);
  const std::filesystem::path& path = std::get<Address::Unix>(address.where).path;
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) return std::unexpected(std::string(kInteriorNul));
  // A file left at the path by an earlier run (live or not) is ours to
  // replace: no other service of this state folder can hold the lock.
  for (int attempt = 0;; ++attempt) {
    auto fd = sys::unix_listen(native, 0600);
    if (fd) return Listener(std::move(*fd), path);
    const int code = fd.error().code();
    // At most eight removals, so a path that keeps being taken ends in an error. That error is the
    // one from listening, also when unlink fails.
    if ((code == EADDRINUSE || code == EEXIST) && attempt < 8 && ::unlink(native.c_str()) == 0) continue;
    return std::unexpected(fd.error().text());
  }
}

}  // namespace host_client::transport
