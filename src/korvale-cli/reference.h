#pragma once

#include <span>
#include <string>
#include <string_view>

// The tool's three texts about itself, all made from one table of commands
// so that they never disagree: the help, the Markdown reference and the
// agent skill (the document the desktop installs for agents).
namespace korvale::reference {

struct Row {
  std::string_view usage;
  std::string_view description;
};

struct Section {
  std::string_view title;
  std::span<const Row> rows;
  bool orchestrator = false;  // needs the orchestrator role and the canvas open
};

std::span<const Section> sections();
std::span<const Row> portal_verbs();

// The title, or for the orchestrator section "ORCHESTRATOR only (the app
// must have the canvas open)".
std::string heading(const Section& section);

std::string help();
std::string markdown();
std::string skill();

}  // namespace korvale::reference
