/*
 * Turns one command line into one exit status. main settles the mode first, then checks the words,
 * looks the first one up in the verb table and hands the handler's outcome to finish, which sends
 * text to the writer and failures to the tool's notice. write_stdout has the shape of an
 * OutputWriter, so a caller can pass another writer in its place.
 */
#include "korvale-cli/entry.h"

#include <errno.h>
#include <unistd.h>

#include "korvale-cli/reference.h"
#include "korvale-cli/verbs/askpass.h"
#include "platform/sys/error.h"
#include "platform/sys/sigpipe_guard.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvale_cli {
namespace {

constexpr std::string_view kNoVerb = "a command is required; run `korvale help` for usage";

// The word that is not a command, named as typed, so a typo shows where it is.
std::string unknown_command(std::string_view word) {
  return "unknown command " + text::debug_quoted(word) + "; run `korvale help` for the commands";
}

int fail(const Tool& tool, std::string_view message) {
  tool.notice(message);
  return kFailedStatus;
}

int finish(const Tool& tool, const OutputWriter& out, const Outcome& outcome) {
  // TaskOpen is picked out before the general failure branch, which would otherwise report it with
  // status 2 in place of 3.
  if (!outcome && outcome.error().kind == Failure::Kind::TaskOpen) {
    tool.notice(outcome.error().message);
    return kTaskOpenStatus;
  }
  if (!outcome) return fail(tool, outcome.error().message);
  std::string error;
  if (!out(*outcome, error)) return fail(tool, "could not write output: " + error);
  return 0;
}

Outcome run(const reference::Verb& verb, Tool& tool, args::Words words) {
  return verb.handler({.name = verb.name, .tool = tool, .words = words});
}

}  // namespace

int main(const std::vector<std::string>& args, Tool& tool, const OutputWriter& out) {
  // A value that is not valid UTF-8 reads as unset here, and the tool goes on to the verbs.
  if (const auto socket = tool.env.text("KORVALE_ASKPASS_SOCKET")) {
    return askpass::run(*socket, tool, args::Words(args), [&](std::string_view bytes) {
      std::string error;
      return out(bytes, error);
    });
  }
  if (args.empty()) return fail(tool, kNoVerb);
  for (const auto& arg : args) {
    if (!text::is_valid_utf8(arg)) return fail(tool, "arguments must be valid UTF-8 text");
  }
  const std::string& word = args[0];
  if (const reference::Verb* verb = reference::find(word)) {
    return finish(tool, out, run(*verb, tool, args::Words(args).subspan(1)));
  }
  // A lone web address is `open`: the terminals' BROWSER runs `korvale <url>`.
  if (args.size() == 1 && (word.starts_with("https://") || word.starts_with("http://"))) {
    // The result of find is used without a null test, so the table must keep a row named "open".
    // The address is itself the handler's word, so args goes in whole, unlike the subspan above.
    return finish(tool, out, run(*reference::find("open"), tool, args));
  }
  return fail(tool, unknown_command(word));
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
      // A write that returns 0 sets no errno, so EIO stands in for it.
      error = sys::Error::from_errno(n < 0 ? errno : EIO).text();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace korvale_cli
