#pragma once

// Boost.Beast's WebSocket over TLS, and the short names the stand-ins that
// speak it (the relay, the phone) use for it.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace companion_standin::beast_tls {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

}  // namespace companion_standin::beast_tls
