/*
 * Opens Unix stream sockets for listening and connecting, and asks the kernel who holds the other
 * end. Both openers check the path first, so a bad one fails before a socket is made. Listening
 * must keep its order: mode, bind, mode again, listen.
 */
#include "platform/sys/unix_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/errors/try.h"

namespace sys {

namespace {

// 107 path bytes and the final NUL must fill sun_path exactly; on a platform with another size the
// build stops here.
static_assert(sizeof(sockaddr_un::sun_path) == kMaxUnixPathLength + 1);

// A NUL inside the path would cut it short for lstat, unlink and chmod, which could then act on
// another file.
Result<sockaddr_un> address_of(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::unexpected(Error(EINVAL, "unix socket path (empty or contains a NUL byte)"));
  }
  if (path.size() > kMaxUnixPathLength) {
    return std::unexpected(
        Error(ENAMETOOLONG, "unix socket path longer than " + std::to_string(kMaxUnixPathLength) + " bytes: " + path));
  }
  // Zeroed first, so the copied path, at most 107 bytes, is followed by its NUL.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

Result<Fd> stream_socket(int extra_flags) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0);
  if (fd < 0) return std::unexpected(Error::last("socket"));
  return Fd(fd);
}

// Gives errno as a value, 0 for success, since the stale probe makes calls that can overwrite
// errno.
int bind_to(int fd, const sockaddr_un& address) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// True when a socket file is at `path` and nobody listens on it.
bool is_stale_socket(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link to a socket counts as another file and is
  // left alone.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  // Non-blocking, so that a live listener with a full queue answers EAGAIN at once; only
  // ECONNREFUSED counts as stale.
  auto probe = stream_socket(SOCK_NONBLOCK);
  if (!probe) return false;
  const int r = ::connect(probe->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return r != 0 && errno == ECONNREFUSED;
}

}  // namespace

Result<Fd> unix_listen(const std::string& path, mode_t mode, int backlog) {
  auto address = TRY(address_of(path));
  auto socket = TRY(stream_socket(SOCK_NONBLOCK));

  // Linux creates the socket file with the socket's own mode less the umask,
  // so setting it first means the file is never wider than asked.
  if (::fchmod(socket.get(), mode) != 0) return std::unexpected(Error::last("fchmod socket"));

  int code = bind_to(socket.get(), address);
  if (code == EADDRINUSE) {
    if (!is_stale_socket(path, address)) {
      // bind reports EADDRINUSE for whatever occupies the path, so a second look tells a socket
      // from another file.
      struct stat info {};
      const bool socket_file = ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
      return std::unexpected(socket_file ? Error(EADDRINUSE, "bind " + path)
                                         : Error(EEXIST, "bind " + path + " (not a socket)"));
    }
    // ENOENT is no failure here: the file is already gone. The bind after it is the last try, and
    // its error goes to the caller.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(Error::last("unlink " + path));
    code = bind_to(socket.get(), address);
  }
  if (code != 0) return std::unexpected(Error(code, "bind " + path));

  // The umask may have taken bits away; nobody can connect before listen().
  if (::chmod(path.c_str(), mode) != 0) {
    // Kept before unlink, which may overwrite errno.
    const Error error = Error::last("chmod " + path);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  if (::listen(socket.get(), backlog) != 0) {
    const Error error = Error::last("listen " + path);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return socket;
}

Result<Fd> unix_connect(const std::string& path, std::chrono::milliseconds timeout) {
  auto address = TRY(address_of(path));
  auto socket = TRY(stream_socket(0));

  // A blocking connect waits for room in a full queue for at most the send
  // time-out; a non-blocking one would fail at once with EAGAIN.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A signal can end connect with EINTR; each new round sets the limit to the time left, so
  // retries do not extend the deadline.
  for (;;) {
    const int left_ms = detail::poll_timeout(deadline);
    if (left_ms == 0) return std::unexpected(Error(ETIMEDOUT, "connect " + path));
    // 1500 ms becomes 1 s and 500000 us. Zero is turned away above because a zero SO_SNDTIMEO
    // means no limit.
    timeval limit{left_ms / 1000, (left_ms % 1000) * 1000};
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
      return std::unexpected(Error::last("setsockopt SO_SNDTIMEO"));
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EAGAIN || errno == EINPROGRESS) return std::unexpected(Error(ETIMEDOUT, "connect " + path));
    if (errno != EINTR) return std::unexpected(Error::last("connect " + path));
  }
  // The limit was for connect alone; zero lifts it, or later sends on this socket could time out
  // too.
  const timeval none{};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) {
    return std::unexpected(Error::last("setsockopt SO_SNDTIMEO"));
  }
  return socket;
}

Result<PeerCredentials> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(Error::last("getsockopt SO_PEERCRED"));
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

}  // namespace sys
