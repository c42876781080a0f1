#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The main window's question before the local terminal service restarts:
// for an update it has ready, or to end the running service and start a
// new one.
namespace korvale_desktop::workbench {

struct RestartPrompt {
  enum class Kind : std::uint8_t {
    Update,   // the window's update offer
    Restart,  // the settings sheet's restart, or a probe's completion
  };
  Kind kind = Kind::Restart;
  // The pid came from a probe rather than from the connected service.
  bool probed = false;
  std::uint32_t pid = 0;
  friend bool operator==(const RestartPrompt&, const RestartPrompt&) = default;
};

// The dialog's words: its title and message (`update_count`: the terminals
// an update restarts, when the service said).
struct RestartWords {
  std::string title;
  std::string message;
  std::string later;
  std::string now;
};
RestartWords restart_words(const RestartPrompt& prompt, std::optional<std::uint32_t> update_count);

}  // namespace korvale_desktop::workbench
