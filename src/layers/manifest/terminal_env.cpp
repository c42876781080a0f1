#include "layers/manifest/manifest.h"

namespace layers::manifest {

// Own file: it needs the setup's layer_env, which the manifest's reader and
// writer do not.
Environment LayerRecord::terminal_env() const {
  Environment env = setup::layer_env(id, ports);
  env.emplace_back("KORVALE_LAYER_NAME", display_name);
  if (source_branch_name) env.emplace_back("KORVALE_LAYER_BRANCH", *source_branch_name);
  env.insert(env.end(), this->env.begin(), this->env.end());
  return env;
}

}  // namespace layers::manifest
