#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "layers/git.h"
#include "platform/json/error.h"

namespace layers {

// The failure of a layer operation and of what it runs on: the project's
// layers configuration, a setup or database command, the ports, and the
// files of the layer folder. Each alternative is a kind with what its text
// names; text() is what the user reads.
struct LayerError {
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Save {
    std::string description;
    friend bool operator==(const Save&, const Save&) = default;
  };
  // .korvale/layers.toml.
  struct Config {
    enum class Kind : std::uint8_t {
      Unreadable,  // "cannot read .korvale/layers.toml: {detail}" (never the full path)
      Invalid,     // ".korvale/layers.toml is invalid: {detail}"
    };
    Kind kind = Kind::Invalid;
    std::string detail;
    friend bool operator==(const Config&, const Config&) = default;
  };
  // A command of the project's (setup, database, merge test) run by the shell.
  struct Command {
    enum class Kind : std::uint8_t {
      Unprepared,  // its log could not be opened or it could not be waited for: the system's words
      NotStarted,  // "could not start `{command}`: {detail}"
      TooLong,     // "`{command}` took longer than {detail} minutes"
      Failed,      // "`{command}` failed ({detail}); see {log}", detail the exit in words
      Silent,      // "the command printed nothing" (a command whose output is its value)
    };
    Kind kind = Kind::Failed;
    std::string command;
    std::string detail;
    std::string log;
    friend bool operator==(const Command&, const Command&) = default;
  };
  // "no free local port for `{name}`: every port from {first} to {last} is taken"
  struct NoFreePort {
    std::string name;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const NoFreePort&, const NoFreePort&) = default;
  };
  // A file of the layer folder that does not read: the JSON reader's words.
  struct Unreadable {
    json::Error error;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  std::variant<Message, git::GitError, Save, Config, Command, NoFreePort, Unreadable> value;

  static LayerError message(std::string text) { return {Message{std::move(text)}}; }
  static LayerError save(std::string description) { return {Save{std::move(description)}}; }
  static LayerError git(git::GitError error) { return {std::move(error)}; }
  static LayerError config(Config::Kind kind, std::string detail) { return {Config{kind, std::move(detail)}}; }
  static LayerError command(Command command) { return {std::move(command)}; }
  static LayerError unreadable(json::Error error) { return {Unreadable{std::move(error)}}; }

  // The alternative of kind T, or null.
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // The text, the git error's text, "could not save the layer list: {}",
  // and the texts of the kinds above.
  std::string text() const;
  friend bool operator==(const LayerError&, const LayerError&) = default;
};

// A failed git command propagates (TRY) as the layer error that carries it.
inline LayerError to_error(std::type_identity<LayerError>, git::GitError error) {
  return LayerError::git(std::move(error));
}

}  // namespace layers
