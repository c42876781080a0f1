#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "host_client/address.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// The local stream socket below the host wire: connecting to a service's
// address within a time limit, one connection shared by a client's writer
// and its reader thread, and the service's listening socket.
namespace host_client::transport {

// Connects within `timeout`. A path holding a zero byte is refused with
// "filesystem paths cannot contain interior nuls"; a missing socket fails at
// once; a connection not made in time fails with "timed out after {}" (the
// limit in compact form, e.g. "timed out after 15s").
std::expected<sys::Fd, sys::Error> connect_within(const Address& address, std::chrono::nanoseconds timeout);

// One connection as a read handle and a write handle. For a socket both
// refer to the same descriptor; a link over a child's pipes has one of each.
// The connection closes when every handle is gone.
struct SharedStream {
  std::shared_ptr<const sys::Fd> read;
  std::shared_ptr<const sys::Fd> write;

  static SharedStream socket(sys::Fd fd) {
    auto shared = std::make_shared<const sys::Fd>(std::move(fd));
    return {shared, shared};
  }
  static SharedStream pipes(sys::Fd read_end, sys::Fd write_end) {
    return {std::make_shared<const sys::Fd>(std::move(read_end)),
            std::make_shared<const sys::Fd>(std::move(write_end))};
  }
};

// A listening socket that removes its socket file when it is dropped,
// unless keep_file() was called first.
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
// replaced (the service's single-instance lock makes that safe); the file
// gets 0600. Failure: the system's text of what went wrong.
std::expected<Listener, std::string> listen(const Address& address);

}  // namespace host_client::transport
