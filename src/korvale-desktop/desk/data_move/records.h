#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The two records a move leaves for the next start: compact JSON objects,
// every member required when read.
namespace korvale_desktop::desk::data_move {

// "data-move.json" in the old folder: the move did not happen.
struct Failed {
  std::string to;
  std::string error;
  std::string text() const;  // {"to":…,"error":…}
  static std::optional<Failed> parse(std::string_view bytes);
  static std::optional<Failed> read(const std::filesystem::path& file);
  friend bool operator==(const Failed&, const Failed&) = default;
};

// "moved-from.json" in the new folder: the data came from `from`.
struct MovedFrom {
  std::string from;
  std::string text() const;  // {"from":…}
  static std::optional<MovedFrom> parse(std::string_view bytes);
  static std::optional<MovedFrom> read(const std::filesystem::path& file);
  friend bool operator==(const MovedFrom&, const MovedFrom&) = default;
};

}  // namespace korvale_desktop::desk::data_move
