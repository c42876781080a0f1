#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/core.h>

#include "cdp/message.h"
#include "cdp/page.h"

namespace cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

// The WebSocket over a plain TCP stream. Every operation runs as an
// asynchronous one driven to its end on the caller's thread: that is how the
// stream's deadline applies (Asio's blocking reads ignore socket time-outs).
// A read that runs out closes the stream, so the connection is unusable
// afterwards and its owner drops it.
struct Page::Socket {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::chrono::milliseconds read_wait{30'000};

  template <typename Start>
  error_code run(Start start) {
    error_code result = asio::error::would_block;
    beast::get_lowest_layer(ws).expires_after(read_wait);
    start([&result](error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run();
    return result;
  }
};

namespace {

CdpError socket_error(const error_code& ec) {
  if (ec == websocket::error::closed) return CdpError::connection("the page closed");
  if (ec == websocket::error::message_too_big) {
    return CdpError::protocol(
        fmt::format("a DevTools message was larger than {} MiB", message::kMaxIncoming / (1024 * 1024)));
  }
  return CdpError::connection(ec.message());
}

}  // namespace

Page::Page(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;
Page::~Page() = default;

Result<Page> Page::connect_raw(const std::string& ws_address, Waits waits) {
  constexpr std::string_view kScheme = "ws://";
  if (!ws_address.starts_with(kScheme)) {
    return std::unexpected(CdpError::protocol(fmt::format("unexpected DevTools address {}", ws_address)));
  }
  const std::string rest = ws_address.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string host_port = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = host_port.rfind(':');
  const std::string host = colon == std::string::npos ? host_port : host_port.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : host_port.substr(colon + 1);

  auto socket = std::make_unique<Socket>();
  socket->read_wait = waits.read;
  error_code ec;
  asio::ip::tcp::resolver resolver(socket->io);
  const auto addresses = resolver.resolve(host, port, ec);
  if (ec) return std::unexpected(CdpError::connection(ec.message()));
  ec = socket->run([&](auto done) { beast::get_lowest_layer(socket->ws).async_connect(addresses, done); });
  if (ec) return std::unexpected(CdpError::connection(ec.message()));
  socket->ws.read_message_max(message::kMaxIncoming);
  // No Origin header goes out, so the browser needs no allowance for one.
  ec = socket->run([&](auto done) { socket->ws.async_handshake(host_port, path, done); });
  if (ec) return std::unexpected(CdpError::connection(ec.message()));

  Page page(std::move(socket));
  page.waits_ = waits;
  return page;
}

Result<Page> Page::connect(const std::string& ws_address, Waits waits) {
  auto page = connect_raw(ws_address, waits);
  if (!page) return page;
  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    if (auto enabled = page->call(domain); !enabled) return std::unexpected(enabled.error());
  }
  return page;
}

Result<void> Page::send(std::string_view text) {
  if (!socket_) return std::unexpected(CdpError::connection("the page closed"));
  socket_->ws.text(true);
  const error_code ec =
      socket_->run([&](auto done) { socket_->ws.async_write(asio::buffer(text.data(), text.size()), done); });
  if (ec) return std::unexpected(socket_error(ec));
  return {};
}

Result<json::Tree> Page::call(std::string_view method, json::Tree params) {
  const std::uint64_t id = ++next_id_;
  if (auto sent = send(message::command(id, method, params)); !sent) return std::unexpected(sent.error());
  const auto deadline = std::chrono::steady_clock::now() + waits_.reply;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(CdpError::timeout(std::string(method)));
    auto got = read();
    if (!got) return std::unexpected(got.error());
    if (!*got) continue;
    // Late answers to abandoned commands and the answers to dialogs end up
    // here too; only our own id ends the wait.
    if (message::reply_id(**got) != id) continue;
    return message::reply_result(**got, method);
  }
}

Result<std::optional<json::Tree>> Page::read() {
  if (!socket_) return std::unexpected(CdpError::connection("the page closed"));
  for (;;) {
    socket_->buffer.clear();
    const error_code ec = socket_->run([&](auto done) { socket_->ws.async_read(socket_->buffer, done); });
    if (ec) return std::unexpected(socket_error(ec));
    if (!socket_->ws.got_text()) continue;
    const auto bytes = socket_->buffer.cdata();
    auto incoming = message::classify(std::string_view(static_cast<const char*>(bytes.data()), bytes.size()));
    if (!incoming) return std::unexpected(incoming.error());
    if (auto* reply = std::get_if<message::Reply>(&*incoming)) return std::optional<json::Tree>(std::move(reply->body));
    if (auto* line = std::get_if<message::Line>(&*incoming)) {
      log(std::move(line->text));
    } else if (auto* dialog = std::get_if<message::Dialog>(&*incoming)) {
      // Every dialog is accepted at once: a page waiting on one would
      // otherwise stop every later command.
      log(std::move(dialog->line));
      json::Tree accept = json::Tree::object();
      accept["accept"] = true;
      if (auto sent = send(message::command(++next_id_, "Page.handleJavaScriptDialog", accept)); !sent) {
        return std::unexpected(sent.error());
      }
    } else if (auto* event = std::get_if<message::Event>(&*incoming)) {
      events_.push_back(std::move(event->body));
      if (events_.size() > kMaxEvents) events_.pop_front();
    }
    return std::optional<json::Tree>();
  }
}

Result<std::string> Page::evaluate(std::string_view expression) {
  json::Tree params = json::Tree::object();
  params["expression"] = std::string(expression);
  params["returnByValue"] = true;
  params["awaitPromise"] = true;
  auto result = call("Runtime.evaluate", std::move(params));
  if (!result) return std::unexpected(result.error());
  return message::evaluated(*result);
}

void Page::log(std::string line) {
  if (!console_) return;
  console_->push_back(std::move(line));
  if (console_->size() > kMaxConsole) console_->pop_front();
}

Result<std::deque<std::string>> Page::take_console() {
  if (!console_) {
    start_console();
    return std::deque<std::string>();
  }
  // The round trip makes the pump read everything the page sent before it.
  if (auto done = evaluate("0"); !done) return std::unexpected(done.error());
  return std::exchange(*console_, {});
}

void Page::start_console() { console_.emplace(); }

Result<json::Tree> Page::wait_event(std::string_view method) {
  const auto deadline = std::chrono::steady_clock::now() + waits_.reply;
  for (;;) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (message::text_member(*it, "method") == method) {
        json::Tree found = std::move(*it);
        events_.erase(it);
        return found;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(CdpError::timeout(std::string(method)));
    if (auto got = read(); !got) return std::unexpected(got.error());
  }
}

}  // namespace cdp
