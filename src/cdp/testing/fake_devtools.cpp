#include "cdp/testing/fake_devtools.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/core.h>

namespace cdp::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

struct FakeDevtools::State {
  Script script;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool listening = true;
  int connection_fd = -1;
  std::string version;
  std::string close_method;
  std::vector<json::Tree> commands;
  std::size_t version_requests = 0;
  std::size_t connections = 0;

  std::thread thread;

  // Stops listening; the port goes quiet. Under the lock, so the
  // destructor never touches a closed descriptor.
  void stop_listening() {
    std::lock_guard lock(mutex);
    if (!listening) return;
    listening = false;
    error_code ignored;
    acceptor->close(ignored);
  }

  // Sleeps unless the server is being dropped; false when it is.
  bool pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, span, [this] { return stopping; });
  }

  void serve_websocket(tcp::socket& socket, const http::request<http::string_body>& request) {
    websocket::stream<tcp::socket&> ws(socket);
    error_code ec;
    ws.accept(request, ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    for (;;) {
      beast::flat_buffer message;
      ws.read(message, ec);
      if (ec) return;
      const std::string text = beast::buffers_to_string(message.data());
      json::Tree command = json::parse_tree(text).value_or(json::Tree(nullptr));
      std::string method;
      if (command.is_object() && command.contains("method") && command["method"].is_string()) {
        method = command["method"].get<std::string>();
      }
      bool closing = false;
      {
        std::lock_guard lock(mutex);
        commands.push_back(command);
        closing = !close_method.empty() && method == close_method;
      }
      if (closing) {
        stop_listening();
        return;
      }
      for (const Send& send : script(command)) {
        if (send.after.count() > 0 && !pause(send.after)) return;
        ws.text(true);
        ws.write(asio::buffer(send.text), ec);
        if (ec) return;
      }
    }
  }

  void serve(tcp::socket& socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    error_code ec;
    http::read(socket, buffer, request, ec);
    if (ec) return;
    if (websocket::is_upgrade(request)) {
      serve_websocket(socket, request);
      return;
    }
    http::response<http::string_body> response(http::status::ok, request.version());
    {
      std::lock_guard lock(mutex);
      ++version_requests;
      response.body() = version;
    }
    response.set(http::field::content_type, "application/json; charset=UTF-8");
    response.keep_alive(false);
    response.prepare_payload();
    http::write(socket, response, ec);
  }

  void run() {
    for (;;) {
      tcp::socket socket(io);
      error_code ec;
      acceptor->accept(socket, ec);
      if (ec) return;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        connection_fd = socket.native_handle();
      }
      serve(socket);
      {
        std::lock_guard lock(mutex);
        connection_fd = -1;
      }
      error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      std::lock_guard lock(mutex);
      if (!listening || stopping) return;
    }
  }
};

FakeDevtools::FakeDevtools(Script script) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.script = std::move(script);
  s.acceptor.emplace(s.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  s.port = s.acceptor->local_endpoint().port();
  s.version = fmt::format(R"({{"Browser":"Fake/1.0","Protocol-Version":"1.3","webSocketDebuggerUrl":"{}"}})",
                          address("/devtools/browser/fake"));
  s.thread = std::thread([&s] { s.run(); });
}

FakeDevtools::~FakeDevtools() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    // Wakes a blocked accept or read on the server's thread.
    if (s.listening) ::shutdown(s.acceptor->native_handle(), SHUT_RDWR);
    if (s.connection_fd >= 0) ::shutdown(s.connection_fd, SHUT_RDWR);
  }
  s.wake.notify_all();
  s.thread.join();
}

std::uint16_t FakeDevtools::port() const { return state_->port; }

std::string FakeDevtools::address(std::string_view path) const {
  return fmt::format("ws://127.0.0.1:{}{}", state_->port, path);
}

void FakeDevtools::set_version(std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->version = std::move(body);
}

void FakeDevtools::close_on(std::string method) {
  std::lock_guard lock(state_->mutex);
  state_->close_method = std::move(method);
}

std::vector<json::Tree> FakeDevtools::commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands;
}

std::size_t FakeDevtools::version_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->version_requests;
}

std::size_t FakeDevtools::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::string FakeDevtools::reply(const json::Tree& command, json::Tree result) {
  json::Tree out = json::Tree::object();
  out["id"] = command.is_object() && command.contains("id") ? command["id"] : json::Tree(nullptr);
  out["result"] = std::move(result);
  return out.dump();
}

std::string FakeDevtools::error(const json::Tree& command, json::Tree error) {
  json::Tree out = json::Tree::object();
  out["id"] = command.is_object() && command.contains("id") ? command["id"] : json::Tree(nullptr);
  out["error"] = std::move(error);
  return out.dump();
}

std::string FakeDevtools::event(std::string_view method, json::Tree params) {
  json::Tree out = json::Tree::object();
  out["method"] = std::string(method);
  out["params"] = std::move(params);
  return out.dump();
}

}  // namespace cdp::testing
