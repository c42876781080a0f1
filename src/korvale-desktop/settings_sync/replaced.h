// This computer's changes that a sync round replaced with another
// computer's version (the service's wins), each kept in "sync-backups":
// said once on the sheet that owns the document, listed on the sync sheet
// until it is brought back or lost again, and brought back on request
// (SyncWorker's replaced, take_untold and bring_back). Here: their texts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_sync/round.h"

namespace korvale_desktop::settings_sync {

// For the sheet that owns the document: that its change was replaced,
// where this computer's version waits, and how to get it back.
std::string replaced_notice(const account::sync::KeptAside& kept);
// For its line on the sync sheet, beside the button that brings it back.
std::string replaced_line(const account::sync::KeptAside& kept);

}  // namespace korvale_desktop::settings_sync
