#include "korvaled/runtime.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/random.h"
#include "platform/sys/unix_socket.h"
#include "store/atomic.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvaled::runtime {

std::expected<void, store::IoError> secure_runtime_dir(const std::filesystem::path& dir) {
  if (auto made = store::make_folders(dir); !made) return made;
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(store::IoError::last());
  return {};
}

std::expected<std::string, store::IoError> generate_token() {
  auto bytes = sys::random_bytes(32);
  if (!bytes) return std::unexpected(store::IoError::from_errno(bytes.error().code()));
  auto& b = *bytes;
  for (const size_t base : {size_t{0}, size_t{16}}) {
    b[base + 6] = static_cast<std::uint8_t>((b[base + 6] & 0x0f) | 0x40);  // version 4
    b[base + 8] = static_cast<std::uint8_t>((b[base + 8] & 0x3f) | 0x80);  // variant 10
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (const std::uint8_t byte : b) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  return token;
}

std::expected<void, store::IoError> write_secret(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = store::write_private(path, bytes); !written) return written;
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(store::IoError::last());
  return {};
}

std::string Address::text() const {
  if (const auto* unix_address = std::get_if<Unix>(&where)) return "unix:" + store::display(unix_address->path);
  return "pipe:" + std::get<Pipe>(where).name;
}

std::expected<Address, std::string> Address::parse(std::string_view text) {
  if (text.starts_with("unix:")) return Address{Unix{std::filesystem::path(std::string(text.substr(5)))}};
  if (text.starts_with("pipe:")) return Address{Pipe{std::string(text.substr(5))}};
  return std::unexpected("unknown korvaled address " + std::string(text));
}

Listener::~Listener() {
  if (fd_.valid() && !file_.empty()) ::unlink(file_.c_str());
}

namespace {

Failure bind_failure(const Address& address, std::string cause) {
  return Failure("bind local socket " + address.text(), std::move(cause));
}

std::expected<Listener, Failure> listen_abstract(const Address& address, const std::string& name) {
  sys::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(bind_failure(address, sys::Error::last("socket").text()));
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof(sa.sun_path)) {
    return std::unexpected(bind_failure(address, sys::Error(ENAMETOOLONG, "bind").text()));
  }
  std::memcpy(sa.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    return std::unexpected(bind_failure(address, sys::Error::last("bind").text()));
  }
  return Listener(std::move(fd), {});
}

}  // namespace

std::expected<Listener, Failure> listen(const Address& address) {
  if (const auto* pipe = std::get_if<Address::Pipe>(&address.where)) return listen_abstract(address, pipe->name);
  const std::filesystem::path& path = std::get<Address::Unix>(address.where).path;
  const std::string native = path.native();
  if (native.find('\0') != std::string::npos) {
    return std::unexpected(bind_failure(address, "filesystem paths cannot contain interior nuls"));
  }
  // A file left at the path by an earlier run (live or not) is ours to
  // replace: no other service of this state folder can hold the lock.
  for (int attempt = 0;; ++attempt) {
    auto fd = sys::unix_listen(native, 0600);
    if (fd) return Listener(std::move(*fd), path);
    const int code = fd.error().code();
    if ((code == EADDRINUSE || code == EEXIST) && attempt < 8 && ::unlink(native.c_str()) == 0) continue;
    return std::unexpected(bind_failure(address, fd.error().text()));
  }
}

}  // namespace korvaled::runtime
