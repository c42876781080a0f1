#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "korvaled/failure.h"
#include "platform/sys/fd.h"
#include "store/io_error.h"

// The runtime folder "run" of the state folder and what the service puts in
// it before it serves: the folder itself (owner only), the service token and
// the local socket desktops connect to.
namespace korvaled::runtime {

inline constexpr std::string_view kRunFolder = "run";
inline constexpr std::string_view kLockFile = "korvaled.lock";
inline constexpr std::string_view kTokenFile = "korvaled.token";
inline constexpr std::string_view kSocketFile = "korvaled.sock";
inline constexpr std::string_view kEndpointFile = "korvaled.json";

// Creates the folder and its missing parents, then restricts it to 0700.
std::expected<void, store::IoError> secure_runtime_dir(const std::filesystem::path& dir);

// Two random version-4 UUIDs, each as 32 lower-case hex digits, joined.
std::expected<std::string, store::IoError> generate_token();

// Writes a secret so that nobody but the owner can read it at any moment:
// the temporary file is 0600 before its first byte, then renamed into place.
std::expected<void, store::IoError> write_secret(const std::filesystem::path& path, std::string_view bytes);

// A local socket address: a file path, or a name in the abstract namespace.
struct Address {
  struct Unix {
    std::filesystem::path path;
  };
  struct Pipe {
    std::string name;
  };
  std::variant<Unix, Pipe> where;

  static Address unix_socket(std::filesystem::path path) { return Address{Unix{std::move(path)}}; }
  // "unix:{path}" (bytes that are not UTF-8 shown as U+FFFD) or "pipe:{name}".
  std::string text() const;
  // The inverse of text(); "unknown korvaled address {text}" otherwise.
  static std::expected<Address, std::string> parse(std::string_view text);
};

// A listening socket that removes its socket file when it is dropped,
// unless release() was called first.
class Listener {
 public:
  Listener(sys::Fd fd, std::filesystem::path file) : fd_(std::move(fd)), file_(std::move(file)) {}
  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&&) noexcept = delete;
  ~Listener();
  int fd() const { return fd_.get(); }
  // Keeps the socket file for the rest of the process.
  void keep_file() { file_.clear(); }

 private:
  sys::Fd fd_;
  std::filesystem::path file_;
};

// Binds and listens; a socket file left behind by an earlier run is
// replaced (the single-instance lock makes that safe); the file gets 0600.
// Failure: "bind local socket {address}" with the system's text as cause.
std::expected<Listener, Failure> listen(const Address& address);

}  // namespace korvaled::runtime
