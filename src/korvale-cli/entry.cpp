#include "korvale-cli/entry.h"

#include <errno.h>
#include <unistd.h>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "korvale-cli/reference.h"
#include "korvale-cli/verbs/askpass.h"
#include "korvale-cli/verbs/codex_notify.h"
#include "korvale-cli/verbs/files.h"
#include "korvale-cli/verbs/portal.h"
#include "korvale-cli/verbs/sandbox_run.h"
#include "korvale-cli/verbs/verbs.h"
#include "platform/sys/error.h"
#include "platform/sys/sigpipe_guard.h"
#include "store/path_text.h"

namespace korvale {
namespace {

constexpr std::string_view kNoVerb = "a command is required; run `korvale help` for usage";
constexpr std::string_view kUnknown = "unknown command or invalid arguments; run `korvale help` for usage";
constexpr std::string_view kHelpUsage = "usage: korvale help [--markdown | --skill]";

int fail(const Tool& tool, std::string_view message) {
  tool.notice(message);
  return 2;
}

int emit(const Tool& tool, const OutputWriter& out, std::string_view text) {
  std::string error;
  if (!out(text, error)) return fail(tool, "could not write output: " + error);
  return 0;
}

int finish(const Tool& tool, const OutputWriter& out, const Outcome& outcome) {
  if (!outcome) return fail(tool, outcome.error());
  return emit(tool, out, *outcome);
}

enum class Route {
  Bridge,
  Help,
  Version,
  SandboxRun,
  Files,
  None
};

Route route_of(std::string_view verb) {
  static constexpr std::string_view kBridgeVerbs[] = {
      "list",    "peers",   "ask",  "send", "check",  "tasks",   "next", "wait",        "result",      "cancel",
      "dismiss", "connect", "note", "sync", "portal", "recruit", "open", "agent-event", "codex-notify"};
  if (verb == "help" || verb == "-h" || verb == "--help") return Route::Help;
  if (verb == "--version" || verb == "-V") return Route::Version;
  if (verb == "sandbox-run") return Route::SandboxRun;
  if (verb == "files") return Route::Files;
  for (auto v : kBridgeVerbs) {
    if (v == verb) return Route::Bridge;
  }
  return Route::None;
}

}  // namespace

Outcome bridge_verb(std::string_view verb, const std::vector<std::string>& all, Tool& tool) {
  const args::Words words(all);
  if (verb == "agent-event" && std::find(all.begin(), all.end(), "--if-bridged") != all.end() &&
      !session::bridged(tool.env)) {
    return std::string();
  }
  if (verb == "codex-notify") codex::chain(words, tool.env);

  auto opened = session::Session::from_env(tool);
  if (!opened) return std::unexpected(opened.error());
  session::Session& s = *opened;

  if (verb == "list" && words.empty()) return verbs::list(s);
  if (verb == "peers" && words.empty()) return verbs::peers(s);
  if (verb == "ask") return verbs::ask(s, tool, words);
  if (verb == "send") return verbs::send(s, tool, words);
  if (verb == "check") return verbs::check(s, words);
  if (verb == "tasks") return verbs::tasks(s, words);
  if (verb == "next") return verbs::next(s, words);
  if (verb == "wait") return verbs::wait(s, words);
  if (verb == "result") return verbs::result(s, tool, words);
  if (verb == "cancel") return verbs::cancel(s, tool, words);
  if (verb == "dismiss") return verbs::dismiss(s, words);
  if (verb == "connect") return verbs::connect(s, words);
  if (verb == "note") return verbs::note(s, tool, words);
  if (verb == "sync") return verbs::sync(s, words);
  if (verb == "portal") return portal::run(s, tool, words);
  if (verb == "recruit") return verbs::recruit(s, words);
  if (verb == "open") return verbs::open(s, words);
  if (verb == "agent-event") return verbs::agent_event(s, tool, words);
  if (verb == "codex-notify") return verbs::codex_notify(s, words);
  return std::unexpected(fmt::format("usage: korvale {}; run `korvale help`", verb));
}

int main(const std::vector<std::string>& args, Tool& tool, const OutputWriter& out) {
  if (const auto socket = tool.env.text("KORVALE_ASKPASS_SOCKET")) {
    return askpass::run(*socket, tool, args::Words(args), [&](std::string_view bytes) {
      std::string error;
      return out(bytes, error);
    });
  }
  if (args.empty()) return fail(tool, kNoVerb);
  for (const auto& arg : args) {
    if (!store::is_valid_utf8(arg)) return fail(tool, "arguments must be valid UTF-8 text");
  }
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());

  switch (route_of(verb)) {
    case Route::Help:
      if (rest.empty()) return emit(tool, out, reference::help());
      if (rest.size() == 1 && rest[0] == "--markdown") return emit(tool, out, reference::markdown());
      if (rest.size() == 1 && rest[0] == "--skill") return emit(tool, out, reference::skill());
      return fail(tool, kHelpUsage);
    case Route::Version:
      return emit(tool, out, fmt::format("korvale {}\n", build_info::version()));
    case Route::SandboxRun:
      return fail(tool, sandbox_run::run(tool, args::Words(rest)));
    case Route::Files:
      return finish(tool, out, files::run(tool, args::Words(rest)));
    case Route::Bridge:
      return finish(tool, out, bridge_verb(verb, rest, tool));
    case Route::None:
      break;
  }
  if (args.size() == 1 && (verb.starts_with("https://") || verb.starts_with("http://"))) {
    return finish(tool, out, bridge_verb("open", args, tool));
  }
  return fail(tool, kUnknown);
}

bool write_stdout(std::string_view bytes, std::string& error) {
  sys::SigpipeGuard guard;
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      guard.note_epipe();
      return true;  // the reader went away: nothing more to say to it
    }
    if (n <= 0) {
      error = sys::Error::from_errno(n < 0 ? errno : EIO).text();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace korvale
