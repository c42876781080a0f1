// Reads arbitrary text as a frame body: a body that reads must write and
// read back equal, and the host's access rules must answer it in every
// connection state without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_wire/body.h"
#include "host_wire/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = host_wire::read_body(text);
  if (!body) return 0;
  const std::string written = host_wire::write_body(*body);
  auto back = host_wire::read_body(written);
  if (!back || !(*back == *body)) std::abort();
  (void)body->debug_text();
  (void)host_wire::rules::required_capabilities(*body);
  using host_wire::rules::Stage;
  for (Stage stage : {Stage::New, Stage::Handshaken, Stage::Attached}) {
    for (int flags = 0; flags < 8; ++flags) {
      (void)host_wire::rules::refusal({stage, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0}, *body);
    }
  }
  return 0;
}
