// What a merge test runs of the repository's own, fingerprinted and listed
// for the question asked before the first run and after any change.
#include <fmt/format.h>

#include "audit/record.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/text/quoted.h"

namespace korvale_desktop::crew::sandbox_trust {
namespace {

// One command with its name in the text. The name is a view, which is fine for the string literals
// used below but would dangle on a temporary.
struct Line {
  std::string_view what;
  std::optional<std::string> command;
};

// The shared source of the fingerprint and the listing, in a fixed order. An absent command keeps
// its line with no value; the two database lines appear only when a database is configured.
std::vector<Line> lines(const layers::setup::LayerConfig& config,
                        const std::optional<layers::setup::TestCommands>& commands) {
  std::vector<Line> out{{"setup", config.setup}};
  if (config.database) {
    out.push_back({"database.create", config.database->create});
    out.push_back({"database.delete", config.database->delete_});
  }
  out.push_back({"check", commands ? commands->check : std::nullopt});
  out.push_back({"test", commands ? commands->test : std::nullopt});
  return out;
}

}  // namespace

// Absent commands are hashed as None, so adding or removing one changes the result. With no setup,
// database or test commands the text is "merge-test", "setup=None", "check=None", "test=None", a
// line each.
std::string merge_test_fingerprint(const layers::setup::LayerConfig& config,
                                   const std::optional<layers::setup::TestCommands>& commands) {
  std::string fed = "merge-test\n";
  for (const Line& line : lines(config, commands)) {
    fed += fmt::format("{}={}\n", line.what, line.command ? text::debug_quoted(*line.command) : std::string("None"));
  }
  // Added here and not in lines, so a change of it alters the fingerprint but it does not show in
  // the listing.
  if (config.database) fed += fmt::format("database.env={}\n", text::debug_quoted(config.database->env));
  return audit::sha256_hex(fed);
}

// Each command starts with a line break, ready to follow a sentence, and absent ones are left out.
// With no commands at all the result is empty.
std::string merge_test_listing(const layers::setup::LayerConfig& config,
                               const std::optional<layers::setup::TestCommands>& commands) {
  std::string out;
  for (const Line& line : lines(config, commands)) {
    if (line.command) out += fmt::format("\n{}: {}", line.what, *line.command);
  }
  return out;
}

}  // namespace korvale_desktop::crew::sandbox_trust
