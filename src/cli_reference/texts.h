#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli_reference/verb_lines.h"

// The command-line tool's three texts about itself, made from its verbs'
// rows (verb_lines.h): the help, the Markdown reference and the agent skill
// (the document the desktop and the host service install for agents). A
// library of its own so that the programs that install the skill need
// nothing else of the tool.
//
//   agents::skills::refresh(home, cli_reference::skill());
namespace cli_reference {

// The verbs in table order, and the one of that name (null for none).
std::span<const VerbLines> verbs();
const VerbLines* find(std::string_view name);
// `portal <verb>`'s verbs.
std::span<const Row> portal_verbs();

std::string help();
std::string markdown();
std::string skill();

}  // namespace cli_reference
