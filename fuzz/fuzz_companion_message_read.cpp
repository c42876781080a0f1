// Any bytes as what the relay sends after the WebSocket handshake, read the
// way the relay socket reads them, with a limit and a piece size taken from
// the first two bytes (small, so messages over the limit are common). A
// message kept is within the limit, one dropped was over it, and the reads
// end with the stream's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/websocket.hpp>

#include "companion_client/message_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  if (size < 2) return 0;
  const size_t limit = data[0] % 64;
  const size_t piece = 1 + data[1] % 16;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 2, size - 2);

  boost::asio::io_context ioc;
  websocket::stream<beast::test::stream> ws(ioc);
  beast::test::stream relay_end(ioc);
  ws.next_layer().connect(relay_end);
  websocket::stream<beast::test::stream&> relay(relay_end);
  bool accepted = false;
  bool joined = false;
  relay.async_accept([&](beast::error_code ec) { accepted = !ec; });
  ws.async_handshake("relay.test", "/v1/relay", [&](beast::error_code ec) { joined = !ec; });
  ioc.run();
  if (!accepted || !joined) std::abort();

  // The relay's bytes as they come, then the connection's end.
  ws.read_message_max(0);
  ws.next_layer().append(beast::string_view(sent.data(), sent.size()));
  ws.next_layer().close_remote();
  size_t pieces = 0;
  companion_client::MessageRead<websocket::stream<beast::test::stream>> reader(ws, limit, piece, [&] { ++pieces; });
  // Every message takes two bytes at least, so the end comes within this.
  for (size_t reads = 0; reads <= sent.size() / 2 + 1; ++reads) {
    reader.start();
    ioc.restart();
    ioc.run();
    const auto read = reader.take();
    if (!read) std::abort();
    if (read->error) return 0;
    if (read->text && read->text->size() > limit) std::abort();
    if (read->dropped != 0 && (read->dropped <= limit || read->text)) std::abort();
  }
  std::abort();
}
