// This computer's changes that a sync round replaced with another
// computer's version (the service's wins), each kept in "sync-backups":
// said once on the sheet that owns the document, listed on the sync sheet
// until it is brought back or lost again, and brought back on request.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_sync/round.h"

namespace korvale_desktop::settings_sync {

// Every one not brought back, in the order they lost (a document's newest
// copy only).
std::vector<account::sync::KeptAside> replaced();
// Grows whenever that list changes, so a sheet showing it knows to draw it
// again.
std::uint64_t replaced_changes();
// Those of the documents `owns` picks that their sheet has not said yet,
// each once.
std::vector<account::sync::KeptAside> take_untold(const std::function<bool(std::string_view document)>& owns);

// For the sheet that owns the document: that its change was replaced,
// where this computer's version waits, and how to get it back.
std::string replaced_notice(const account::sync::KeptAside& kept);
// For its line on the sync sheet, beside the button that brings it back.
std::string replaced_line(const account::sync::KeptAside& kept);

// Puts the kept version back in place of the other computer's (the stores
// read it again; the next round sends it up), or says why it could not.
std::expected<void, std::string> bring_back(const account::sync::KeptAside& kept);

}  // namespace korvale_desktop::settings_sync
