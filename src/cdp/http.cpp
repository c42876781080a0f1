#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstddef>

#include <fmt/core.h>

#include "cdp/http_answer.h"
#include "cdp/page.h"

namespace cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

Result<std::string> http_get(std::uint16_t port, std::chrono::milliseconds wait) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  // Each step runs asynchronously to its end on this thread, so the
  // stream's deadline bounds it.
  const auto run = [&](auto start) {
    error_code result = asio::error::would_block;
    stream.expires_after(wait);
    start([&result](error_code ec, auto&&...) { result = ec; });
    // The io_context stops once it has no work left, so without this a second step's run() would
    // return at once and leave would_block as its result.
    io.restart();
    io.run();
    return result;
  };

  error_code ec;
  asio::ip::tcp::resolver resolver(io);
  const auto addresses = resolver.resolve("127.0.0.1", std::to_string(port), ec);
  if (ec) return std::unexpected(CdpError::connection(ec.message()));
  ec = run([&](auto done) { stream.async_connect(addresses, done); });
  if (ec) return std::unexpected(CdpError::connection(ec.message()));

  const std::string request =
      fmt::format("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
  ec = run([&](auto done) { asio::async_write(stream, asio::buffer(request), done); });
  if (ec) return std::unexpected(CdpError::connection(ec.message()));

  http::AnswerReader reader;
  char chunk[8192];
  while (!reader.done()) {
    std::size_t got = 0;
    ec = run([&](auto done) {
      stream.async_read_some(asio::buffer(chunk), [&got, done](error_code e, std::size_t n) mutable {
        got = n;
        done(e);
      });
    });
    // The end of the stream is no failure yet: finish() decides whether what arrived is enough.
    if (ec == asio::error::eof) break;
    if (ec) return std::unexpected(CdpError::connection(ec.message()));
    if (auto fed = reader.feed(std::string_view(chunk, got)); !fed) return std::unexpected(fed.error());
  }
  return reader.finish();
}

}  // namespace cdp
