/*
 * Opens a client WebSocket over plain TCP or TLS and gives it blocking calls, though after the
 * name lookup the network operations are started asynchronously. Opening runs in a fixed order:
 * parse the address, resolve, connect, the TLS handshake for wss, then the WebSocket handshake;
 * the first failure comes back as text. Each socket owns a private io_context that advances only
 * while one of its calls runs it, so incoming frames and pongs go unnoticed between calls. Nothing
 * here locks, so calls on one socket must not overlap.
 */
#include "companion_client/socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include "platform/errors/try.h"
#include "companion_client/message_read.h"

namespace companion_client {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

constexpr auto kConnectTimeout = std::chrono::seconds(10);
// Applied to the TLS handshake and the WebSocket handshake separately, so a wss open may spend 10
// s on each, after up to 10 s of connecting.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kCloseWait = std::chrono::seconds(1);
// A write the relay does not take within this (its window stays shut) ends
// the session: a relay that stopped reading would hold the thread forever.
constexpr auto kWriteDeadline = std::chrono::seconds(10);
// The largest message kept from the relay. A companion's state, its biggest
// envelope, is tens of kilobytes sealed; a larger message is read to its
// end and dropped, so nobody on the channel can make this side hold many
// megabytes, nor end its session by sending them.
constexpr std::size_t kMaxMessage = 1 << 20;
// What one read takes of a message at most.
constexpr std::size_t kReadPiece = 64 * 1024;

// The 16 bytes hold the larger of the two results, an IPv6 address. The parsed bytes are thrown
// away; only whether the text parses matters.
bool is_ip(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// A name a certificate can be issued for: letters, digits, "-" and "."
// (or an IP address).
bool valid_server_name(const std::string& host) {
  if (is_ip(host)) return true;
  // 253 characters is the longest a DNS name can be in text form.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// Hides the stream type, which differs between ws and wss, so that CloudRelaySocket holds one
// pointer for both. The destructor is virtual because the object is deleted through this base.
struct CloudRelaySocket::Impl {
  virtual ~Impl() = default;
  virtual std::expected<void, std::string> write_text(std::string_view text) = 0;
  virtual std::expected<void, std::string> ping() = 0;
  virtual std::expected<std::optional<std::string>, std::string> read_for(std::chrono::milliseconds wait) = 0;
  virtual std::chrono::steady_clock::time_point last_heard() const = 0;
  virtual void close() = 0;
};

namespace {

// One WebSocket and the calls that drive it. The callbacks capture this, so the object must stay
// at its address; Owned keeps it on the heap for that reason.
template <typename Ws>
struct Connection final : CloudRelaySocket::Impl {
  net::io_context& ioc;
  Ws ws;
  // Starts at construction, so last_heard gives a usable time before the first frame has come.
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
  MessageRead<Ws> reader{ws, kMaxMessage, kReadPiece, [this] { heard = std::chrono::steady_clock::now(); }};

  template <typename... Args>
  explicit Connection(net::io_context& io, Args&&... args) : ioc(io), ws(std::forward<Args>(args)...) {
    // No limit of the WebSocket's own, whose breach ends the session: the
    // reader keeps at most kMaxMessage of a message.
    ws.read_message_max(0);
    // Pongs (and pings and the close) arrive only here, under a read.
    ws.control_callback([this](websocket::frame_type, beast::string_view) { heard = std::chrono::steady_clock::now(); });
  }

  // Runs the context until the started operation calls back, or until the
  // deadline, if one is given, has passed. The handler owns what it sets,
  // so one left behind by a deadline writes nowhere it should not.
  template <typename Start>
  error_code complete(Start&& start, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    struct Outcome {
      bool done = false;
      error_code result;
    };
    auto outcome = std::make_shared<Outcome>();
    start([outcome](error_code ec, auto&&...) {
      outcome->result = ec;
      outcome->done = true;
    });
    // A context that ran out of work stays stopped, and run_one would return 0 at once without
    // this.
    ioc.restart();
    while (!outcome->done) {
      // One handler at a time, since the one that ran may belong to another operation, such as a
      // read still pending from read_for; the loop goes on until this operation's own outcome is
      // set.
      const size_t ran = deadline ? ioc.run_one_until(*deadline) : ioc.run_one();
      if (outcome->done) break;
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return net::error::timed_out;
      // With no work left the handler can never be called, and the loop would spin without this
      // exit.
      if (ran == 0 && ioc.stopped()) return net::error::operation_aborted;
    }
    return outcome->result;
  }

  // The message for a write that did not finish by its deadline.
  static std::string write_failure(const error_code& ec) {
    if (ec == net::error::timed_out) return "the relay stopped reading";
    return ec.message();
  }

  std::expected<void, std::string> write_text(std::string_view text) override {
    ws.text(true);
    const error_code ec =
        complete([&](auto handler) { ws.async_write(net::buffer(text.data(), text.size()), handler); },
                 std::chrono::steady_clock::now() + kWriteDeadline);
    if (ec) return std::unexpected(write_failure(ec));
    return {};
  }

  // Success means the ping was sent, not answered. The pong is seen by the control callback during
  // a later read, and shows up in last_heard.
  std::expected<void, std::string> ping() override {
    const error_code ec =
        complete([&](auto handler) { ws.async_ping({}, handler); }, std::chrono::steady_clock::now() + kWriteDeadline);
    if (ec) return std::unexpected(write_failure(ec));
    return {};
  }

  std::chrono::steady_clock::time_point last_heard() const override { return heard; }

  // Starts a read and looks for a result before running the context, because a read begun earlier
  // may have finished while a write or ping was running it. Only when there is none does it wait,
  // and a read still unfinished after that gives nullopt, not an error.
  std::expected<std::optional<std::string>, std::string> read_for(std::chrono::milliseconds wait) override {
    reader.start();
    auto read = reader.take();
    if (!read) {
      ioc.restart();
      ioc.run_for(wait);
      read = reader.take();
    }
    if (!read) return std::nullopt;
    if (read->error == websocket::error::closed) return std::unexpected("the relay closed the connection");
    if (read->error) return std::unexpected(read->error.message());
    // An oversized message is only logged; it is no error, so the session goes on.
    if (read->dropped > 0) {
      spdlog::warn("relay message dropped: larger than {} bytes size={}", kMaxMessage, read->dropped);
    }
    return std::move(read->text);
  }

  // Runs the context in 50 ms slices until the close completes, about 1 s has passed or no work is
  // left, so a silent relay cannot hold up the caller for long.
  void close() override {
    bool done = false;
    ws.async_close(websocket::close_code::none, [&](error_code) { done = true; });
    ioc.restart();
    const auto until = std::chrono::steady_clock::now() + kCloseWait;
    while (!done && std::chrono::steady_clock::now() < until) {
      if (ioc.run_for(std::chrono::milliseconds(50)) == 0 && ioc.stopped() && !done) break;
    }
  }
};

// The context lives beside the stream that runs on it, and the TLS settings
// beside the TLS stream.
template <typename Ws>
struct Owned final : CloudRelaySocket::Impl {
  // Declared before the connection that refers to it. The hint of 1 tells Asio that a single
  // thread runs the context.
  std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
  std::unique_ptr<ssl::context> tls;
  std::unique_ptr<Connection<Ws>> connection;

  std::expected<void, std::string> write_text(std::string_view text) override { return connection->write_text(text); }
  std::expected<void, std::string> ping() override { return connection->ping(); }
  std::expected<std::optional<std::string>, std::string> read_for(std::chrono::milliseconds wait) override {
    return connection->read_for(wait);
  }
  std::chrono::steady_clock::time_point last_heard() const override { return connection->last_heard(); }
  void close() override { connection->close(); }
  // The stream refers to both the context and the TLS settings, so it goes before either of them.
  ~Owned() override { connection.reset(); }
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// This lookup blocks and does not count toward kConnectTimeout, which starts only in connect.
std::expected<tcp::resolver::results_type, std::string> resolve(net::io_context& ioc, const CloudRelayAddress& address) {
  tcp::resolver resolver(ioc);
  error_code ec;
  auto results = resolver.resolve(address.host, address.port, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", address.host, ec.message()));
  if (results.empty()) return std::unexpected(fmt::format("{}: no address", address.host));
  return results;
}

// Every resolved address in turn, within the one time-out.
template <typename C>
std::expected<void, std::string> connect(C& c, const tcp::resolver::results_type& addresses) {
  auto& tcp_layer = beast::get_lowest_layer(c.ws);
  // The stream's own timer ends the whole attempt over all addresses, which is why complete gets
  // no deadline here.
  tcp_layer.expires_after(kConnectTimeout);
  const error_code ec = c.complete([&](auto handler) { tcp_layer.async_connect(addresses, handler); });
  if (ec) return std::unexpected(ec.message());
  error_code ignored;
  // Sends small frames at once instead of letting TCP gather them. A failure costs only some
  // delay, so it does not stop the connect.
  tcp_layer.socket().set_option(tcp::no_delay(true), ignored);
  return {};
}

template <typename C>
std::expected<void, std::string> websocket_handshake(C& c, const CloudRelayAddress& address) {
  // The expiry set for the connect or TLS step would otherwise still be running and would cut off
  // the open session; from here the WebSocket's own timeouts apply.
  beast::get_lowest_layer(c.ws).expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = kHandshakeTimeout;
  // Beast neither closes a quiet connection nor pings by itself; judging whether the relay is
  // alive is left to the caller, through ping and last_heard.
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  c.ws.set_option(timeout);
  // parse_address strips the brackets of an IPv6 address, and the Host header needs them back:
  // "::1" with port "80" becomes "[::1]:80".
  const std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  const error_code ec =
      c.complete([&](auto handler) { c.ws.async_handshake(host + ":" + address.port, address.target, handler); });
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<std::unique_ptr<ssl::context>, std::string> tls_config(const std::string& ca_file) {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1) {
    return std::unexpected("TLS 1.2 and 1.3 could not be set");
  }
  error_code ec;
  if (ca_file.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->load_verify_file(ca_file, ec);
  }
  if (ec) return std::unexpected(ec.message());
  // A certificate chain that does not verify fails the handshake. The name it must carry is set
  // per connection, in open.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

std::optional<CloudRelayAddress> parse_address(std::string_view url) {
  CloudRelayAddress out;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  out.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  // A query right after the authority gets its slash, "?a=1" becoming "/?a=1". The fragment is cut
  // next, so "#x" ends as "/".
  if (out.target.front() != '/') out.target.insert(0, "/");
  if (const size_t hash = out.target.find('#'); hash != std::string::npos) out.target.resize(hash);
  if (authority.find('@') != std::string_view::npos) authority = authority.substr(authority.rfind('@') + 1);
  if (authority.empty()) return std::nullopt;
  std::string_view port;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    // The last colon splits host from port, so an IPv6 address has to come in brackets. With no
    // colon, substr takes the whole authority as the host.
    const size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  if (port.empty()) {
    out.port = out.tls ? "443" : "80";
  } else {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    out.port = std::string(port);
  }
  return out;
}

// These members are defined here because destroying the unique_ptr needs the complete Impl, which
// the header only declares.
CloudRelaySocket::CloudRelaySocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CloudRelaySocket::CloudRelaySocket(CloudRelaySocket&&) noexcept = default;
CloudRelaySocket& CloudRelaySocket::operator=(CloudRelaySocket&&) noexcept = default;
CloudRelaySocket::~CloudRelaySocket() = default;

std::expected<CloudRelaySocket, std::string> CloudRelaySocket::open(const std::string& url,
                                                                    const std::string& ca_file) {
  const auto address = parse_address(url);
  if (!address) return std::unexpected("bad relay address " + url);
  if (!address->tls) {
    auto owned = std::make_unique<Owned<PlainWs>>();
    // The first argument is kept as the reference, the second constructs the stream.
    owned->connection = std::make_unique<Connection<PlainWs>>(*owned->ioc, *owned->ioc);
    const auto addresses = TRY(resolve(*owned->ioc, *address));
    TRY(connect(*owned->connection, addresses));
    TRY(websocket_handshake(*owned->connection, *address));
    return CloudRelaySocket(std::move(owned));
  }
  auto owned = std::make_unique<Owned<TlsWs>>();
  const auto addresses = TRY(resolve(*owned->ioc, *address));
  if (!valid_server_name(address->host)) return std::unexpected("bad relay host " + address->host);
  owned->tls = TRY(tls_config(ca_file));
  owned->connection = std::make_unique<Connection<TlsWs>>(*owned->ioc, *owned->ioc, *owned->tls);
  auto& c = *owned->connection;
  // Name checks and SNI belong to this one connection and must be set before the handshake starts.
  // The SSL object keeps ownership of param.
  SSL* ssl_handle = c.ws.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // only DNS names.
  if (is_ip(address->host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, address->host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_handle, address->host.c_str());
    X509_VERIFY_PARAM_set1_host(param, address->host.c_str(), 0);
  }
  TRY(connect(c, addresses));
  // Replaces what is left of the connect time, so the TLS handshake gets its full 10 s.
  beast::get_lowest_layer(c.ws).expires_after(kHandshakeTimeout);
  const error_code ec =
      c.complete([&](auto handler) { c.ws.next_layer().async_handshake(ssl::stream_base::client, handler); });
  if (ec) return std::unexpected(ec.message());
  TRY(websocket_handshake(c, *address));
  return CloudRelaySocket(std::move(owned));
}

// A moved-from socket has a null impl_, so neither this nor the calls below may be made on it.
std::expected<void, std::string> CloudRelaySocket::write_text(std::string_view text) { return impl_->write_text(text); }
std::expected<void, std::string> CloudRelaySocket::ping() { return impl_->ping(); }
std::expected<std::optional<std::string>, std::string> CloudRelaySocket::read_for(std::chrono::milliseconds wait) {
  return impl_->read_for(wait);
}
std::chrono::steady_clock::time_point CloudRelaySocket::last_heard() const { return impl_->last_heard(); }
void CloudRelaySocket::close() { impl_->close(); }

}  // namespace companion_client
