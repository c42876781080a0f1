// The table of verbs: each verb's handler beside its lines of the texts
// (cli_reference), which say what `korvale help` and the rest show.
#include "korvale-cli/reference.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "korvale-cli/transport/session.h"
#include "korvale-cli/verbs/codex_notify.h"
#include "korvale-cli/verbs/files.h"
#include "korvale-cli/verbs/portal.h"
#include "korvale-cli/verbs/sandbox_run.h"
#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"

namespace korvale_cli::reference {
namespace {

constexpr std::string_view kHelpUsage = "usage: korvale help [--markdown | --skill]";

// ---- the handlers: each row's body, or the step between the row and the body

// Runs a bridge verb's body with the terminal's session open. A body takes
// what it uses of the session, the tool and the words; one that takes no
// words refuses any.
template <auto body>
Outcome bridged(const Call& call) {
  auto opened = TRY(session::Session::from_env(call.tool));
  session::Session& session = opened;
  using Body = decltype(body);
  if constexpr (std::is_invocable_v<Body, session::Session&, Tool&, args::Words>) {
    return body(session, call.tool, call.words);
  } else if constexpr (std::is_invocable_v<Body, session::Session&, args::Words>) {
    return body(session, call.words);
  } else {
    if (!call.words.empty()) return std::unexpected(fmt::format("usage: korvale {}; run `korvale help`", call.name));
    return body(session);
  }
}

Outcome agent_event(const Call& call) {
  // Outside a canvas terminal, a hook that may go unbridged does nothing.
  if (std::ranges::find(call.words, "--if-bridged") != call.words.end() && !session::bridged(call.tool.env)) {
    return std::string();
  }
  return bridged<verbs::agent_event>(call);
}

Outcome codex_notify(const Call& call) {
  // The user's own notify command hears of the event whatever the bridge says.
  codex::chain(call.words, call.tool.env);
  return bridged<verbs::codex_notify>(call);
}

Outcome help_verb(const Call& call) {
  if (call.words.empty()) return help();
  if (call.words.size() == 1 && call.words[0] == "--markdown") return markdown();
  if (call.words.size() == 1 && call.words[0] == "--skill") return skill();
  return std::unexpected(std::string(kHelpUsage));
}

Outcome version(const Call&) { return fmt::format("korvale {}\n", build_info::version()); }

Outcome files_verb(const Call& call) { return files::run(call.tool, call.words); }

// Returns only on failure: on success the process has become the container engine.
Outcome sandbox_run_verb(const Call& call) { return std::unexpected(sandbox_run::run(call.tool, call.words)); }

// ---- the verbs; within a part of the help their lines follow this order

// A verb's name and its handler, in cli_reference's table order.
struct Handled {
  std::string_view name;
  Handler handler;
};
constexpr Handled kHandlers[] = {
    {"list", bridged<verbs::list>},
    {"peers", bridged<verbs::peers>},
    {"ask", bridged<verbs::ask>},
    {"send", bridged<verbs::send>},
    {"check", bridged<verbs::check>},
    {"wait", bridged<verbs::wait>},
    {"tasks", bridged<verbs::tasks>},
    {"cancel", bridged<verbs::cancel>},
    {"next", bridged<verbs::next>},
    {"result", bridged<verbs::result>},
    {"recruit", bridged<verbs::recruit>},
    {"dismiss", bridged<verbs::dismiss>},
    {"connect", bridged<verbs::connect>},
    {"note", bridged<verbs::note>},
    {"files", files_verb},
    {"sync", bridged<verbs::sync>},
    {"portal", bridged<portal::run>},
    {"agent-event", agent_event},
    {"codex-notify", codex_notify},
    {"open", bridged<verbs::open>},
    {"help", help_verb},
    {"-h", help_verb},
    {"--help", help_verb},
    {"--version", version},
    {"-V", version},
    {"sandbox-run", sandbox_run_verb},
};

consteval bool same_names_in_order() {
  const auto& lines = cli_reference::kVerbLines;
  if (std::size(kHandlers) != std::size(lines)) return false;
  for (size_t k = 0; k < std::size(kHandlers); ++k) {
    if (kHandlers[k].name != lines[k].name) return false;
  }
  return true;
}
static_assert(same_names_in_order(), "every verb of cli_reference needs its handler here, in the same order");

consteval std::array<Verb, std::size(kHandlers)> joined() {
  std::array<Verb, std::size(kHandlers)> verbs{};
  for (size_t k = 0; k < verbs.size(); ++k) {
    verbs[k] =
        Verb{.name = kHandlers[k].name, .handler = kHandlers[k].handler, .usage = cli_reference::kVerbLines[k].usage};
  }
  return verbs;
}
constexpr std::array<Verb, std::size(kHandlers)> kVerbs = joined();

consteval bool every_name_once(std::span<const Verb> table) {
  for (size_t a = 0; a < table.size(); ++a) {
    if (table[a].name.empty()) return false;
    for (size_t b = a + 1; b < table.size(); ++b) {
      if (table[a].name == table[b].name) return false;
    }
  }
  return true;
}
static_assert(every_name_once(kVerbs), "every verb needs a name of its own");

}  // namespace

std::span<const Verb> verbs() { return kVerbs; }

const Verb* find(std::string_view name) {
  for (const Verb& verb : kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

}  // namespace korvale_cli::reference
