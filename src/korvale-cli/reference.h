#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli_reference/texts.h"
#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"

// The table of the tool's verbs, one row a verb: its name, the handler that
// runs it and its lines in the help. The entry finds a verb here. The lines
// and the tool's three texts about itself made from them (the help, the
// Markdown reference and the agent skill) live in cli_reference, whose rows
// this table must follow name by name (checked at compile time). Adding a
// verb is adding a row there and here.
//
//   if (const reference::Verb* verb = reference::find(word)) {
//     Outcome outcome = verb->handler({.name = word, .tool = tool, .words = rest});
//   }
namespace korvale_cli::reference {

// One invocation of a verb: its name as typed, the tool and the words after it.
struct Call {
  std::string_view name;
  Tool& tool;
  args::Words words;
};
using Handler = Outcome (*)(const Call& call);

using cli_reference::HelpLine;
using cli_reference::Part;
using cli_reference::Row;

struct Verb {
  std::string_view name;
  Handler handler;
  std::span<const HelpLine> usage;  // in table order within each part; none for a verb's other name ("-h")
};

std::span<const Verb> verbs();
// The verb of that name, or null.
const Verb* find(std::string_view name);

// The texts, made from the same rows (cli_reference/texts.h).
using cli_reference::help;
using cli_reference::markdown;
using cli_reference::portal_verbs;
using cli_reference::skill;

}  // namespace korvale_cli::reference
