/*
 * Turns a layer error into the sentence the user reads, by visiting the variant with one overload
 * for each kind. Git and JSON errors bring their own text; the other kinds are worded here from
 * their fields.
 */
#include <fmt/format.h>

#include "layers/error.h"
#include "layers/setup/config.h"

namespace layers {

std::string LayerError::text() const {
  // There is no catch-all overload, so a new alternative in the variant does not compile until it
  // has a text here.
  struct Text {
    std::string operator()(const Message& message) const { return message.text; }
    std::string operator()(const git::GitError& error) const { return error.text(); }
    std::string operator()(const Save& save) const {
      return fmt::format("could not save the layer list: {}", save.description);
    }
    std::string operator()(const Config& config) const {
      if (config.kind == Config::Kind::Unreadable) {
        return fmt::format("cannot read {}: {}", setup::kConfigName, config.detail);
      }
      return fmt::format("{} is invalid: {}", setup::kConfigName, config.detail);
    }
    std::string operator()(const Command& command) const {
      // What `detail` means depends on the kind. For TooLong it is the bare number of minutes:
      // command "make" with detail "10" reads "`make` took longer than 10 minutes".
      switch (command.kind) {
        case Command::Kind::Unprepared:
          return command.detail;
        case Command::Kind::NotStarted:
          return fmt::format("could not start `{}`: {}", command.command, command.detail);
        case Command::Kind::TooLong:
          return fmt::format("`{}` took longer than {} minutes", command.command, command.detail);
        case Command::Kind::Failed:
          return fmt::format("`{}` failed ({}); see {}", command.command, command.detail, command.log);
        case Command::Kind::Silent:
          return "the command printed nothing";
      }
      return command.detail;
    }
    std::string operator()(const NoFreePort& port) const {
      return fmt::format("no free local port for `{}`: every port from {} to {} is taken", port.name, port.first,
                         port.last);
    }
    std::string operator()(const Unreadable& unreadable) const { return unreadable.error.text(); }
  };
  return std::visit(Text{}, value);
}

}  // namespace layers
