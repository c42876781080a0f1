// Any byte sequence as a bridge request line, as the host reads it. Nothing
// may crash; whatever decodes must encode and decode back to the same
// request, and the host's reply to any line must be a reply line the tool
// decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"
#include "bridge_wire/line_reader.h"
#include "bridge_wire/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bridge_wire;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto request = decode_line<WireRequest>(bytes)) {
    const std::string line = encode_line(*request);
    auto again = decode_line<WireRequest>(line);
    if (!again || !(*again == *request) || encode_line(*again) != line) std::abort();
    // The same command read as buffered content reads the same.
    auto buffered = read_buffered<WireCommand>(json::write(request->command));
    if (!buffered || !(*buffered == request->command)) std::abort();
  }

  // The host's turns over the bytes as one connection carries them.
  LineReader reader(limits::kRequestLineBytes);
  reader.feed(bytes);
  auto serve = [](const WireRequest& r) {
    return answer_request(
        r, "w-00000000000000000000000000000000.sock", [](const WireAuth& a) { return a.token == "t"; },
        [](const WireRequest& req) { return WireResponse(WireResponse::Screen{std::string(req.command.name())}); });
  };
  for (int turns = 0; turns < 64; ++turns) {
    auto line = reader.next_line();
    if (!line) line = reader.finish();
    if (!line) break;
    const LineTurn turn = answer_line(*line, Transport::LocalSocket, serve);
    if (!decode_line<WireReply>(turn.reply_line)) std::abort();
    if (!turn.keep_open) break;
  }
  return 0;
}
