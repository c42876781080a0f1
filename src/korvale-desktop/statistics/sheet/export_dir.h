#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where a statistics export goes: a new folder inside the one the user
// picked, named after the day and, for one project, after its label.
//
//   auto folder = workbench::settings::export_dir(picked, "My App!");
//   // picked / "korvale-usage-statistics-My-App-2026-12-16", or "…-2", "…-3"
//   // when that name is taken already
namespace korvale_desktop::statistics::sheet {

// The label with every character that is not a letter or a digit (in any
// script) turned into "-", then without the hyphens at either end; inner
// runs of hyphens stay and letters keep their case.
std::string export_slug(std::string_view label);

// "korvale-usage-statistics-{day}" or "korvale-usage-statistics-{slug}-{day}".
std::string export_name(const std::optional<std::string>& label, std::string_view day);

// A path inside `base` where nothing is yet: the name itself, else the name
// with "-2", "-3" and so on. A place whose look-up fails (a broken link, a
// folder that cannot be examined) counts as free. Creates nothing; the
// export makes the folder exclusively, so a name taken meanwhile fails
// there rather than mixing two exports. `day` is "YYYY-MM-DD".
std::filesystem::path export_dir(const std::filesystem::path& base, const std::optional<std::string>& label,
                                 std::string_view day);

// The same for today in the system's time zone (UTC when none is found).
std::filesystem::path export_dir(const std::filesystem::path& base, const std::optional<std::string>& label);

}  // namespace korvale_desktop::statistics::sheet
