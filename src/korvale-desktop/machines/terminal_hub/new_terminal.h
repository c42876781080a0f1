// The terminal a canvas asks its hub for, apart from the jobs that carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvale_desktop::machines::terminal_hub {

// What a canvas asks for when it wants a terminal for a node.
struct TermSpec {
  // The terminal's peer id: layer prefix, ":", node id.
  std::string key;
  // The command and its arguments; none runs the user's login shell.
  std::optional<std::pair<std::string, std::vector<std::string>>> program;
  std::optional<std::string> cwd;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> env_remove;
  std::uint16_t columns = 80;
  std::uint16_t rows = 24;
  // Only a terminal the host already runs under this key is taken over;
  // none is created (the canvas adopts what it found listed).
  bool adopt_only = false;
};

}  // namespace korvale_desktop::machines::terminal_hub
