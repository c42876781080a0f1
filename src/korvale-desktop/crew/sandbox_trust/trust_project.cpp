// The palette's trust command: the project folder's current setup becomes
// the trusted one. A configuration that cannot be read trusts nothing, and
// its error text is not shown (the notice names the file).
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "sandbox/sandbox.h"

namespace korvale_desktop::crew::sandbox_trust {

std::string trust_project(const std::filesystem::path& state, const std::filesystem::path& project) {
  auto config = layers::setup::load_config(project);
  if (!config) return "This project's sandbox setup can't be read (.korvale/layers.toml).";
  auto trusted = trust(state, project, sandbox::setup_fingerprint(project, config->sandbox));
  if (!trusted) return trusted.error().text();
  return "Agents in this project now start with its current sandbox setup.";
}

}  // namespace korvale_desktop::crew::sandbox_trust
