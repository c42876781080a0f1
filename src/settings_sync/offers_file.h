#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/error.h"
#include "settings_sync/round.h"

// "sync-offers.json" in the state folder: the versions rounds kept aside
// that the sync sheet offers, and the offers the person dismissed, so that
// both outlast a restart of the desktop. Pretty JSON, written whole and
// atomically, private:
//
//   auto loaded = settings_sync::load_offers(state_dir);      // none there: nothing offered
//   if (loaded.problem) show(*loaded.problem);                 // the file was moved aside, and where
//   settings_sync::save_offers(state_dir, {.offers = ..., .dismissed = ...});
//
// A kept copy is named by its file name in "sync-backups", never by a path:
// one named anything else (a folder, "..", a path) spoils the file. A file
// that does not read is moved aside, never written over, and the problem
// says where it went: the versions it offered are still in "sync-backups".
namespace settings_sync {

inline constexpr std::string_view kOffersFile = "sync-offers.json";
inline constexpr std::uint32_t kOffersVersion = 1;
// Dismissals kept, the newest: enough for every version "sync-backups"
// keeps, and a service listing ever new ones cannot grow the file.
inline constexpr std::size_t kMaxDismissed = 256;

struct KeptOffer {
  std::string id;  // the offer's identity, bound to the version it offers
  KeptAside kept;
  bool told = false;  // the sheet that owns its document said it
  friend bool operator==(const KeptOffer&, const KeptOffer&) = default;
};

struct Offers {
  std::vector<KeptOffer> offers;
  std::vector<std::string> dismissed;  // identities, oldest first
  friend bool operator==(const Offers&, const Offers&) = default;
};

// The text of the file; the copies as their names in "sync-backups" of
// `state_dir`, the dismissals cut to the newest kMaxDismissed.
std::string offers_text(const Offers& offers);
// What the text holds, the copies as paths under `state_dir`; the reader's
// error for anything else.
std::expected<Offers, json::Error> parse_offers(std::string_view text, const std::filesystem::path& state_dir);

struct LoadedOffers {
  Offers offers;
  // Where a file that did not read was moved, or why it could not be.
  std::optional<std::string> problem;
  // False for a file there that could neither be read nor moved aside:
  // never written over.
  bool writable = true;
};
LoadedOffers load_offers(const std::filesystem::path& state_dir);

// Private, atomic; the file error's text when it cannot be written.
std::expected<void, SyncError> save_offers(const std::filesystem::path& state_dir, const Offers& offers);

}  // namespace settings_sync
