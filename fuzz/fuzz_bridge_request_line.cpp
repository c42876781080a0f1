// Any byte sequence as a bridge request line, as the host reads it. Nothing
// may crash; whatever decodes must encode and decode back to the same
// request, and the host's reply to any line must be a reply line the tool
// decodes. Read as the sockets read it, never more than a line may still
// take, the bytes give the same lines and never more than the limit held.
#include <algorithm>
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

  // The same bytes as a socket hands them over, a few at a time and never
  // more than the reader has room for, against the reader fed all at once.
  {
    const size_t limit = size == 0 ? 1 : static_cast<size_t>(data[0]) + 1;
    LineReader whole(limit);
    LineReader pieces(limit);
    whole.feed(bytes);
    std::string_view left = bytes;
    for (int lines = 0; lines < 64;) {
      if (auto line = pieces.next_line()) {
        if (line != whole.next_line()) std::abort();
        ++lines;
        continue;
      }
      if (pieces.pending() > limit) std::abort();
      if (left.empty()) {
        if (pieces.finish() != whole.finish()) std::abort();
        break;
      }
      const size_t take = std::min({left.size(), pieces.room(), size_t{7}});
      if (take == 0) std::abort();  // a reader without room has a line to give
      pieces.feed(left.substr(0, take));
      left.remove_prefix(take);
    }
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
