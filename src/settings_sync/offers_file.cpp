#include "settings_sync/offers_file.h"

#include <fmt/format.h>

#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace {

// One offer as the file holds it: its copies by name.
struct StoredOffer {
  std::string id;
  std::string name;
  std::string copy;  // empty for a deletion, which has none
  std::optional<std::string> base;
  std::vector<settings_sync::Entry> entries;
  std::optional<settings_sync::Verdict> refused;
  bool deletion = false;
  std::optional<std::string> over;
  std::optional<std::uint64_t> sealed_ms;
  std::optional<std::uint64_t> agreed_ms;
  bool told = false;
};

struct StoredOffers {
  std::uint32_t schema_version = settings_sync::kOffersVersion;
  std::vector<StoredOffer> offers;
  std::vector<std::string> dismissed;
};

}  // namespace

template <>
struct json::Describe<settings_sync::Verdict> {
  using V = settings_sync::Verdict;
  static constexpr auto enumeration = json::enumeration<V>("Verdict", {{V::Take, "take"},
                                                                       {V::Pass, "pass"},
                                                                       {V::Older, "older"},
                                                                       {V::Unsealed, "unsealed"},
                                                                       {V::Disagrees, "disagrees"},
                                                                       {V::Ahead, "ahead"}});
};

template <>
struct json::Describe<StoredOffer> {
  using T = StoredOffer;
  static constexpr auto record = json::record<T>(
      "Offer", json::field("id", &T::id), json::field("name", &T::name),
      json::field("copy", &T::copy, json::Default | json::OmitEmpty), json::field("base", &T::base, json::OmitAbsent),
      json::field("entries", &T::entries, json::Default | json::OmitEmpty),
      json::field("refused", &T::refused, json::OmitAbsent),
      json::field("deletion", &T::deletion, json::Default | json::OmitDefault),
      json::field("over", &T::over, json::OmitAbsent), json::field("sealed_ms", &T::sealed_ms, json::OmitAbsent),
      json::field("agreed_ms", &T::agreed_ms, json::OmitAbsent),
      json::field("told", &T::told, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<StoredOffers> {
  using T = StoredOffers;
  static constexpr auto record = json::record<T>("Offers", json::field("schema_version", &T::schema_version),
                                                 json::field("offers", &T::offers, json::Default),
                                                 json::field("dismissed", &T::dismissed, json::Default));
};

namespace settings_sync {
namespace {

namespace fs = std::filesystem;

// A copy's name in "sync-backups": a plain name of a file there, nothing
// that leads out of it.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string name_of(const fs::path& copy) { return copy.filename().string(); }

json::Error refused(std::string why) { return json::Error{std::move(why), std::nullopt}; }

}  // namespace

std::string offers_text(const Offers& offers) {
  StoredOffers stored;
  for (const KeptOffer& offer : offers.offers) {
    const KeptAside& k = offer.kept;
    stored.offers.push_back(StoredOffer{
        .id = offer.id,
        .name = k.name,
        .copy = k.deletion ? std::string() : name_of(k.copy),
        .base = k.base ? std::optional(name_of(*k.base)) : std::nullopt,
        .entries = k.entries,
        .refused = k.refused,
        .deletion = k.deletion,
        .over = k.over,
        .sealed_ms = k.sealed_ms,
        .agreed_ms = k.agreed_ms,
        .told = offer.told,
    });
  }
  const auto& dismissed = offers.dismissed;
  const std::size_t skip = dismissed.size() > kMaxDismissed ? dismissed.size() - kMaxDismissed : 0;
  stored.dismissed.assign(dismissed.begin() + static_cast<std::ptrdiff_t>(skip), dismissed.end());
  return json::write_pretty(stored);
}

std::expected<Offers, json::Error> parse_offers(std::string_view text, const fs::path& state_dir) {
  auto stored = json::read<StoredOffers>(text);
  if (!stored) return std::unexpected(stored.error());
  if (stored->schema_version != kOffersVersion) {
    return std::unexpected(refused(fmt::format("schema_version {} is not {}", stored->schema_version, kOffersVersion)));
  }
  const fs::path backups = state_dir / kBackupFolder;
  Offers out;
  for (StoredOffer& s : stored->offers) {
    if (s.id.empty()) return std::unexpected(refused("an offer without an id"));
    if (!path_for(state_dir, s.name))
      return std::unexpected(refused(fmt::format("no synced document is named {}", s.name)));
    if (s.deletion != s.copy.empty() || (!s.copy.empty() && !plain_name(s.copy)) || (s.base && !plain_name(*s.base))) {
      return std::unexpected(refused(fmt::format("the offer {} names a copy outside {}", s.id, kBackupFolder)));
    }
    if (s.deletion && !s.refused) return std::unexpected(refused(fmt::format("the offer {} deletes unrefused", s.id)));
    KeptAside kept{.name = std::move(s.name),
                   .copy = s.deletion ? fs::path() : backups / s.copy,
                   .base = s.base ? std::optional(backups / *s.base) : std::nullopt,
                   .entries = std::move(s.entries),
                   .refused = s.refused,
                   .deletion = s.deletion,
                   .over = std::move(s.over),
                   .sealed_ms = s.sealed_ms,
                   .agreed_ms = s.agreed_ms};
    out.offers.push_back(KeptOffer{std::move(s.id), std::move(kept), s.told});
  }
  out.dismissed = std::move(stored->dismissed);
  return out;
}

LoadedOffers load_offers(const fs::path& state_dir) {
  const fs::path path = state_dir / kOffersFile;
  auto bytes = store::read_file(path);
  if (bytes && !*bytes) return {};
  std::string why;
  if (bytes) {
    auto offers = parse_offers(**bytes, state_dir);
    if (offers) return {std::move(*offers), std::nullopt};
    why = offers.error().text();
  } else {
    why = bytes.error().text();
  }
  // What it holds must survive the next save, which writes a fresh file.
  auto moved = store::quarantine(path);
  if (!moved) {
    return {{},
            fmt::format("{} could not be read ({}) nor moved aside ({})", kOffersFile, why, moved.error().text()),
            false};
  }
  return {{},
          fmt::format("{} could not be read ({}); it was kept as {}, and the versions it offered are in {}",
                      kOffersFile, why, moved->filename().string(), kBackupFolder),
          true};
}

std::expected<void, SyncError> save_offers(const fs::path& state_dir, const Offers& offers) {
  if (auto written = sys::write_private(state_dir / kOffersFile, offers_text(offers)); !written) {
    return std::unexpected(SyncError::local(written.error()));
  }
  return {};
}

}  // namespace settings_sync
