// Arbitrary bytes as everything a host ever sends to a connecting client:
// the client's reader skips what does not decode, ends on framing errors,
// and the opening ends with an attached client or an error, never a crash
// or a hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "host_client/host_client.h"
#include "host_wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  sys::Fd host(ends[0]);
  // Everything the host says, then it hangs up; what the client writes
  // stays unread in the socket buffer.
  (void)host_wire::codec::write_all(host.get(), {reinterpret_cast<const char*>(data), size});
  ::shutdown(host.get(), SHUT_WR);
  auto attached = host_client::HostClient::connect_over_until(
      host_client::transport::SharedStream::socket(sys::Fd(ends[1])), "token", "desk", host_wire::Access::Writable,
      false, host_client::client::remote_capabilities(), std::nullopt);
  if (attached) {
    while (attached->records.recv()) {
    }
  }
  return 0;
}
