// Any byte sequence as the bridge's reply, as the tool reads it: cut into
// lines at the reply limit, each line read as the one reply the tool waited
// for. Nothing may crash; a refusal reads as the tool shows it, and a reply
// that reads must encode and read back to the same reply and the same line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/line_reader.h"

namespace {

void read_one(std::string_view line) {
  using namespace bridge_wire;
  auto reply = read_reply_line(line);
  if (!reply) {
    if (!reply.error().text().starts_with(kReplyNotValid)) std::abort();
    return;
  }
  const std::string written = encode_line(*reply);
  auto again = read_reply_line(written);
  if (!again || !(*again == *reply) || encode_line(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_one(bytes);

  bridge_wire::LineReader reader(bridge_wire::limits::kReplyLineBytes);
  reader.feed(bytes);
  for (;;) {
    auto line = reader.next_line();
    if (!line) line = reader.finish();
    if (!line) break;
    read_one(*line);
  }
  return 0;
}
