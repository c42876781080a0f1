#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/tree.h"

// A scripted DevTools server on 127.0.0.1 at a free port, for what a real
// browser won't do on demand: error replies without a message, replies with
// odd ids, floods of events and console lines, silence. It serves
// GET /json/version and WebSocket connections on any path, one connection at
// a time, on a thread of its own until it is dropped.
//
//   FakeDevtools fake([](const json::Tree& command) {
//     return std::vector<FakeDevtools::Send>{{FakeDevtools::reply(command, {})}};
//   });
//   auto page = cdp::Page::connect_raw(fake.address());
namespace cdp::testing {

class FakeDevtools {
 public:
  // One text the server sends, `after` a pause.
  struct Send {
    std::string text;
    std::chrono::milliseconds after{0};
  };
  // What the server sends in answer to one received command (parsed; a
  // text that is not JSON arrives as null). Runs on the server's thread.
  using Script = std::function<std::vector<Send>(const json::Tree& command)>;

  explicit FakeDevtools(Script script);
  ~FakeDevtools();
  FakeDevtools(const FakeDevtools&) = delete;
  FakeDevtools& operator=(const FakeDevtools&) = delete;

  std::uint16_t port() const;
  // "ws://127.0.0.1:{port}{path}"
  std::string address(std::string_view path = "/devtools/page/fake") const;

  // The body of /json/version; by default one naming address() of
  // "/devtools/browser/fake" as the webSocketDebuggerUrl.
  void set_version(std::string body);
  // A command of this method makes the server stop listening and drop the
  // connection, as a browser that was asked to close does.
  void close_on(std::string method);

  // What arrived so far, in order.
  std::vector<json::Tree> commands() const;
  std::size_t version_requests() const;
  std::size_t connections() const;

  // A reply to `command` (its id copied), with the result.
  static std::string reply(const json::Tree& command, json::Tree result);
  static std::string error(const json::Tree& command, json::Tree error);
  static std::string event(std::string_view method, json::Tree params);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cdp::testing
