// The words of an offer (offer.h): what the kept version is, said as
// truthfully as the round knows it (a version with no date may be old; a
// deletion no computer of the user's sealed is the service's), what taking
// it changes here, entry by entry, and the sentence after it was taken.
//
//   row.text(offer_line(offer));
//   if (auto label = take_label(offer)) row.button(*label);   // none: it cannot be taken
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/cloud/sync/offer.h"
#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync {

// The settings a document holds, as the sheets name them: "Roles",
// "Concurrency caps", "Agent accounts", "Arrangement {id}".
std::string settings_of(std::string_view document);

// `text` with each mention of the document `document` named as the
// sheets name it: "agent-roles could not be opened" reads "Roles could not
// be opened".
std::string in_user_words(std::string_view text, std::string_view document);

// A stamp as this computer's local time, "2026-06-01 14:02".
std::string when_text(std::uint64_t ms);

// For the offer's line on the sync sheet: what it is, then what its button
// does, or why it cannot be taken.
std::string offer_line(const Offer& offer);
// What it is alone: for a row that offers it no more.
std::string offer_what(const Offer& offer);

// Its button: "Bring mine back", "Take it" or "Delete it here"; none when
// it cannot be taken.
std::optional<std::string> take_label(const Offer& offer);

// For the sheet that owns the document, said once: what happened, and
// where to see what taking it would change.
std::string replaced_notice(const settings_sync::KeptAside& kept);

// What the sync sheet says once it was taken.
std::string taken_text(const Offer& offer, const Taken& taken);

}  // namespace korvale_desktop::cloud::sync
