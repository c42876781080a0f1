#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a terminal node runs, as the agent launch decides it, and why a
// launch did not happen. The environment may hold account keys: none of
// these types has a printer, and none of their values may be logged.
namespace korvale_desktop::crew::launch {

// A text the canvas shows next to the launched terminal.
struct LaunchNotice {
  enum class Kind {
    BridgeWithheld,  // Korvale's bridge is not offered to Codex's own sandbox
    OpenListeners,   // Codex's commands can also reach programs listening on all addresses
  };
  Kind kind;
  std::string text;
  friend bool operator==(const LaunchNotice&, const LaunchNotice&) = default;
};

// A command with its arguments, or none for the user's login shell.
using TerminalProgram = std::optional<std::pair<std::string, std::vector<std::string>>>;

struct AgentCommand {
  std::optional<LaunchNotice> notice;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> env_remove;
  TerminalProgram program;
  // The Codex home whose lifecycle hooks this launch offers: it counts as
  // offered only once the launch really starts (LaunchMemory::offer_codex_hooks), so a
  // launch that is held back or dropped leaves the offer to the next one.
  std::optional<std::filesystem::path> codex_hooks_home;
};

struct LaunchError {
  enum class Kind {
    Refused,  // shown as the node's note; nothing starts
    Waiting,  // an account key is being read, or the agent's version; try again on a later pass
  };
  Kind kind;
  std::string text;
  // The program a refusal did not find on the search path: a look along a
  // wider PATH (the login shell's) may find it later.
  std::optional<std::string> missing_program = std::nullopt;
  static LaunchError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  bool waiting() const { return kind == Kind::Waiting; }
  friend bool operator==(const LaunchError&, const LaunchError&) = default;
};

// The canvas layer whose bridge endpoint a terminal's agents reach.
struct BridgeParts {
  std::string workspace;
  std::string canvas;
  std::string layer;
};

}  // namespace korvale_desktop::crew::launch
