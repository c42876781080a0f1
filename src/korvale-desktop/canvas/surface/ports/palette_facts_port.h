// What the command palette reads of the canvas's surroundings: whether the
// terminal service of the canvas's machine answers, and the folders its
// audit export reads from and writes into.
//
// Abstract so the palette runs without a canvas view behind it (no test
// double: without one, neither entry is offered). The real implementation
// is canvas::ViewPort.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvale_desktop::canvas::surface {

class PaletteFactsPort {
 public:
  virtual ~PaletteFactsPort() = default;

  // The terminal service that does not answer while no restart runs (the
  // machine's display text, empty for this computer).
  virtual std::optional<std::string> service_down() = 0;
  // The data folder and the home folder; none when not known.
  struct DataPlaces {
    std::filesystem::path state_root;
    std::optional<std::filesystem::path> home;
  };
  virtual std::optional<DataPlaces> data_places() = 0;
};

}  // namespace korvale_desktop::canvas::surface
