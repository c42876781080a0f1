#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/tree.h"

// A scripted DevTools end for what a real browser won't do on demand: error
// replies without a message, replies with odd ids, floods of events and
// console lines, silence. It speaks the browser's pipe (NUL-ended messages)
// either on a connection of its own or behind a stand-in browser program,
// on a thread of its own, until it is dropped.
//
//   FakeDevtools fake([](const json::Tree& command) {
//     return std::vector<FakeDevtools::Send>{{FakeDevtools::reply(command, {})}};
//   });
//   auto page = cdp::Page::over(fake.connection(), "");
namespace cdp {
class Connection;
}

namespace cdp::testing {

class FakeDevtools {
 public:
  // One text the fake sends, `after` a pause.
  struct Send {
    std::string text;
    std::chrono::milliseconds after{0};
  };
  // What the fake sends in answer to one received command (parsed; a text
  // that is not JSON arrives as null). Runs on the fake's thread.
  using Script = std::function<std::vector<Send>(const json::Tree& command)>;

  explicit FakeDevtools(Script script);
  ~FakeDevtools();
  FakeDevtools(const FakeDevtools&) = delete;
  FakeDevtools& operator=(const FakeDevtools&) = delete;

  // The fake's end as a connection of our own (one of this or program()).
  std::shared_ptr<Connection> connection();
  // Writes `folder`/`name`, a shell program standing in for a browser: it
  // records its arguments in `folder`/args and its pid in `folder`/pid,
  // carries its descriptors 3 and 4 to and from the fake, then runs `then`
  // ("exec sleep 600", "exit 0"). Gives its path.
  std::filesystem::path program(const std::filesystem::path& folder, const std::string& name,
                                const std::string& then = "exec sleep 600");

  // A command of this method makes the fake close its end instead of
  // answering, as a browser that ends does.
  void close_on(std::string method);

  // What arrived so far, in order.
  std::vector<json::Tree> commands() const;

  // A reply to `command` (its id and session copied), with the result.
  static std::string reply(const json::Tree& command, json::Tree result);
  static std::string error(const json::Tree& command, json::Tree error);
  static std::string event(std::string_view method, json::Tree params, std::string_view session = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cdp::testing
