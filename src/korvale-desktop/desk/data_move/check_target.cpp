/*
 * Judges a target by a chain of checks that ends at the first refusal, and changes nothing on
 * disk.
 */
#include <system_error>

#include <fmt/format.h>

#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/data_move/folders.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

std::optional<std::string> check_target(const fs::path& current, const fs::path& target) {
  const std::string text = target.string();
  if (text.empty() || text.front() != '/') return "Choose a full path, such as D:\\KorvaleData.";
  // Has to be asked separately, since lies_inside() is strict and answers false for equal folders.
  if (store::paths::same_folder(target, current)) return "That is where the data is now.";
  const fs::path here = canonical_or_near(current);
  const fs::path there = canonical_or_near(target);
  if (lies_inside(there, here)) return "Choose a folder outside the current data folder.";
  if (lies_inside(here, there)) return "Choose a folder that doesn't hold the current data folder.";
  std::error_code ec;
  // Opening the listing tells the cases apart: a folder not there yet is accepted, as
  // hand_over_with() makes it, while a plain file ends in the "can't be read" text.
  fs::directory_iterator listing(target, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return fmt::format("{} can't be read: {}", text, ec.message());
  if (listing != fs::directory_iterator()) return "Choose an empty folder.";
  return std::nullopt;
}

}  // namespace korvale_desktop::desk::data_move
