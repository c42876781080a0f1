// Preparing a new layer's checkout from the project's layers configuration.
#include "layers/layers.h"
#include "platform/errors/try.h"

namespace layers {
namespace {

using manifest::LayerLifecycle;
using manifest::LayerRecord;

constexpr const char* kCommandsSkipped = "the project's setup commands were not run: they are not trusted yet";

}  // namespace

// The work falls into two locked steps with the database command between them, which may take as
// long as setup_limit. The first step copies files and picks ports, the second writes ports and
// environment to a manifest read afresh, since other changes may have been saved meanwhile. A
// failing command ends up in report.problem, while an error return means the configuration, the
// lock or the manifest failed.
std::expected<setup::SetupReport, LayerError> Layers::prepare(std::string_view layer_id, bool run_commands) const {
  auto config = TRY(setup::load_config(project_root));
  TRY(check_layer_id(layer_id));

  setup::SetupReport report;
  LayerRecord layer;
  {
    // The ports other layers hold and the ones allocated here come from one
    // manifest, under the lock.
    auto lock = TRY(lock_folder());
    auto manifest = TRY(this->manifest());
    const LayerRecord* stored = manifest.layer(layer_id);
    if (stored == nullptr) return std::unexpected(LayerError::message("that layer does not exist"));
    if (stored->backend != manifest::LayerBackend::Worktree || stored->lifecycle != LayerLifecycle::Available) {
      return std::unexpected(LayerError::message("only an available worktree layer can be prepared"));
    }
    report.copied = setup::copy_files(project_root, stored->working_directory, config.copy);
    std::vector<std::uint16_t> taken;
    for (const LayerRecord& other : manifest.layers) {
      // Ports this layer got from an earlier run do not count as taken, so preparing it again
      // cannot block itself.
      if (other.id == layer_id) continue;
      for (const setup::LayerPort& port : other.ports) taken.push_back(port.port);
    }
    auto ports = TRY(setup::allocate_ports(config.ports, stored->creation_order, taken));
    report.ports = ports;
    // `stored` points into this block's manifest, so a copy goes on. It carries the new ports,
    // which terminal_env() must show to the database command before they are saved.
    layer = *stored;
    layer.ports = std::move(ports);
  }

  const std::filesystem::path log = layer_state_dir(layer.id) / "setup.log";
  const bool has_commands = config.setup || config.database;
  if (!run_commands && has_commands) report.problem = kCommandsSkipped;
  if (run_commands && config.database) {
    auto value = setup::run_capture(config.database->create, layer.working_directory, layer.terminal_env(), log,
                                    setup_limit);
    if (value) {
      const std::string& name = config.database->env;
      // An earlier value goes first, so preparing twice leaves one pair for the name, not two.
      std::erase_if(layer.env, [&name](const auto& pair) { return pair.first == name; });
      layer.env.emplace_back(name, *value);
    } else {
      report.problem = "the database branch was not created: " + value.error().text();
    }
  }

  {
    auto lock = TRY(lock_folder());
    auto manifest = TRY(this->manifest());
    LayerRecord* stored = manifest.layer(layer.id);
    if (stored == nullptr) return std::unexpected(LayerError::message("that layer does not exist"));
    stored->ports = layer.ports;
    stored->env = layer.env;
    TRY(save(manifest));
  }

  // This runs last because the setup may need the database value; a failed database command has
  // set report.problem and skips it.
  if (run_commands && !report.problem && config.setup) {
    report.problem = setup::run_setup(*config.setup, layer.working_directory, layer.terminal_env(), log, setup_limit);
  }
  return report;
}

}  // namespace layers
