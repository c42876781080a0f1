// Puts shared items into a canvas's shared-files area: on this computer
// through the project-files library, on a host piece by piece through the
// host's file requests. Blocks: run it on a background thread.
#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/share/share.h"
#include "korvale-desktop/canvas/file_nodes/source.h"

namespace korvale_desktop::canvas::share {

// One item's outcome: the stored file's path (this computer's full path,
// or the host's path) or why it was not stored.
using Outcome = std::expected<std::string, Error>;

// Item by item, in order; one failure never stops the others. Symbolic
// links are never followed, on this computer either.
std::vector<Outcome> store_all(const file_nodes::Source& source, std::span<const Item> items,
                               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace korvale_desktop::canvas::share
