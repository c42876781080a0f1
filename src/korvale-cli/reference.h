#pragma once

#include <span>
#include <string>
#include <string_view>

#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"

// The table of the tool's verbs, one row a verb: its name, the handler that
// runs it and its lines in the help. The entry finds a verb here, and the
// tool's three texts about itself are made from the same rows so that they
// never disagree: the help, the Markdown reference and the agent skill (the
// document the desktop installs for agents). Adding a verb is adding a row.
//
//   if (const reference::Verb* verb = reference::find(word)) {
//     Outcome outcome = verb->handler({.name = word, .tool = tool, .words = rest});
//   }
namespace korvale::reference {

// One invocation of a verb: its name as typed, the tool and the words after it.
struct Call {
  std::string_view name;
  Tool& tool;
  args::Words words;
};
using Handler = Outcome (*)(const Call& call);

// The parts of the help, in the order it shows them.
enum class Part {
  Agents,
  GivenTask,
  Notes,
  Files,
  Portals,
  Orchestrator,  // needs the orchestrator role and the canvas open
  Integrations,  // the agent programs' hooks: not in the skill
  Other,         // the tool itself: only in the help
};

// A usage form and what it does.
struct Row {
  std::string_view usage;
  std::string_view description;
};

// A verb's line in the help, and the part it stands in.
struct HelpLine {
  Part part;
  Row row;
};

struct Verb {
  std::string_view name;
  Handler handler;
  std::span<const HelpLine> usage;  // in table order within each part; none for a verb's other name ("-h")
};

std::span<const Verb> verbs();
// The verb of that name, or null.
const Verb* find(std::string_view name);

// `portal <verb>`'s verbs, in the Markdown reference only.
std::span<const Row> portal_verbs();

std::string help();
std::string markdown();
std::string skill();

}  // namespace korvale::reference
