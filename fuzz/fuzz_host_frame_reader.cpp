// Feeds arbitrary bytes to a FrameReader as its stream: every frame it
// returns must encode and decode back to itself, and nothing may crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host_wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("host-frame-reader", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (!host_wire::codec::write_all(fd, {reinterpret_cast<const char*>(data), size}) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return 0;
  }
  host_wire::codec::FrameReader reader(fd);
  for (;;) {
    auto frame = reader.read_frame();
    if (!frame || !frame->has_value()) break;
    auto bytes = host_wire::codec::encode_frame(**frame);
    if (!bytes) continue;  // a frame near the bound may grow when re-encoded
    auto back = host_wire::codec::decode_body(std::string_view(*bytes).substr(4));
    if (!back || !(*back == **frame)) std::abort();
  }
  close(fd);
  return 0;
}
