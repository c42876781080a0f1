// The desktop's settings file, settings.json, as one JSON object whose keys
// belong to different parts of the window (the minimap's mode, the
// sidebar's width and visibility). Each part reads the keys it owns and
// changes them with `update`, which reads the file afresh, changes only
// those keys and writes the whole object back atomically, every other key
// kept as it stood and in its order. Until a settings store of the
// desktop's own takes over, this is how the desktop writes settings.json.
//
//   auto done = settings_file::update(file, [](json::Tree& s) { s["sidebar_hidden"] = true; });
//   if (!done) diag::warn(..., {{"error", done.error()}});
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/json/tree.h"

namespace korvale_desktop::canvas_surface::settings_file {

// The settings as a JSON object: empty when the file does not exist; the
// error text when it cannot be read or holds something else.
std::expected<json::Tree, std::string> read(const std::filesystem::path& file);

// Reads the file, lets `change` edit the object and writes it back (0600,
// replaced atomically). One process-wide lock is held from the read to the
// end of the write, so two parts saving at once never lose each other's
// keys. A file that cannot be read is not written: writing would lose what
// it holds.
std::expected<void, std::string> update(const std::filesystem::path& file,
                                        const std::function<void(json::Tree&)>& change);

}  // namespace korvale_desktop::canvas_surface::settings_file
