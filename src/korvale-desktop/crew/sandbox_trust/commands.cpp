// The commands a repository's layers configuration runs on this computer,
// fingerprinted the way the sandbox setup is: any change of them is a new
// fingerprint, so a pull that edits them asks again.
#include <fmt/format.h>

#include "audit/record.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/text/quoted.h"

namespace korvale_desktop::crew::sandbox_trust {
namespace {

std::string optional_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({})", text::debug_quoted(*value)) : std::string("None");
}

}  // namespace

bool has_commands(const layers::setup::LayerConfig& config) {
  return config.setup || config.database || config.check || config.test;
}

std::string commands_fingerprint(const layers::setup::LayerConfig& config) {
  std::string fed = fmt::format("setup={}\ncheck={}\ntest={}\n", optional_text(config.setup),
                                optional_text(config.check), optional_text(config.test));
  if (config.database) {
    fed += fmt::format("database.create={}\ndatabase.delete={}\ndatabase.env={}\n",
                       text::debug_quoted(config.database->create), optional_text(config.database->delete_),
                       text::debug_quoted(config.database->env));
  } else {
    fed += "database=None\n";
  }
  return audit::sha256_hex(fed);
}

}  // namespace korvale_desktop::crew::sandbox_trust
