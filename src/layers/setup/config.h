#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layers/error.h"

// A project's ".korvale/layers.toml": how its layers are prepared, how merged
// work is checked and whether its agents run in a container. Read afresh at
// every use, never cached; a project without the file gets the defaults.
//
//   auto config = layers::setup::load_config(project);
//   if (!config) refuse(config.error());          // ".korvale/layers.toml is invalid: …"
//   if (config->sandbox) run_in_container(*config->sandbox);
namespace layers::setup {

struct DatabaseHook {
  std::string create;
  std::optional<std::string> delete_;
  std::string env = "DATABASE_URL";
  friend bool operator==(const DatabaseHook&, const DatabaseHook&) = default;
};

enum class Network { None, Bridge };

// The `sandbox` table; present (even empty) means agents run in a container.
struct DockerProfile {
  std::string image;
  std::optional<std::string> devcontainer;
  Network network = Network::None;
  std::vector<std::string> env;
  friend bool operator==(const DockerProfile&, const DockerProfile&) = default;
};

struct LayerConfig {
  std::vector<std::string> copy{".env*"};
  std::optional<std::string> setup;
  std::vector<std::string> ports;
  std::optional<DatabaseHook> database;
  std::optional<DockerProfile> sandbox;
  std::optional<std::string> check;
  std::optional<std::string> test;
  std::optional<std::uint64_t> test_timeout;  // whole minutes
  friend bool operator==(const LayerConfig&, const LayerConfig&) = default;
};

inline constexpr std::string_view kConfigName = ".korvale/layers.toml";

// A missing file gives the defaults; any other read failure is Config
// Unreadable ("cannot read .korvale/layers.toml: {}", never the full path).
std::expected<LayerConfig, LayerError> load_config(const std::filesystem::path& root);

// The whole record, or Config Invalid (".korvale/layers.toml is invalid: {}").
std::expected<LayerConfig, LayerError> parse_config(std::string_view text);

}  // namespace layers::setup
