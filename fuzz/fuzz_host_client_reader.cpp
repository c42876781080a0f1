// Arbitrary bytes as everything a host ever sends to a connecting client:
// the client's reader skips what does not decode, ends on framing errors,
// and the opening ends with an attached client or an error, never a crash
// or a hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_client/host_client.h"
#include "host_wire/codec.h"

namespace {

bool reader_thread_running() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // Thread names are cut to 15 characters.
    if (std::getline(comm, name) && name.starts_with("korvale-host-cl")) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  sys::Fd host(ends[0]);
  // Everything the host says, then it hangs up; what the client writes
  // stays unread in the socket buffer.
  (void)host_wire::codec::write_all(host.get(), {reinterpret_cast<const char*>(data), size});
  ::shutdown(host.get(), SHUT_WR);
  {
    auto attached = host_client::HostClient::connect_over_until(
        host_client::transport::SharedStream::socket(sys::Fd(ends[1])), "token", "desk", host_wire::Access::Writable,
        false, host_client::client::remote_capabilities(), std::nullopt);
    if (attached) {
      while (attached->records.recv()) {
      }
    }
  }
  // The client's reader thread is detached and may still be decoding when
  // a failed opening returns; it ends at the end of what the host wrote.
  // Waiting until it is gone keeps one input's work from running into the
  // next input or into the leak check that follows each input.
  while (reader_thread_running()) ::usleep(50);
  return 0;
}
