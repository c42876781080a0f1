// The sync sheet's offers, held by the settings-sync worker and kept in
// "sync-offers.json" so that they outlast a restart: each version a round
// kept aside (a change of this computer's that another computer's
// replaced, or a version or deletion the service sent that the round
// refused), named for that very version, worked out again over the file
// after every round, on each opening of the sheet and after each press, and
// offered while taking it would change something; said once on the sheet
// that owns its document; taken exactly as shown, or dismissed.
#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/cloud/sync/offer.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/worker_state.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_writes.h"
#include "settings_sync/notes.h"

namespace korvale_desktop::cloud::sync {
namespace {

constexpr std::string_view kLog = "settings-sync";
// Replacements remembered this run, to tell a press on one what became of it.
constexpr std::size_t kReplacedKept = 64;

using settings_sync::KeptAside;

auto by_id(const std::string& id) {
  return [&id](const Offer& o) { return o.id == id; };
}

// Drops an offer and what is remembered of it being unsaid.
void drop(detail::Sync& sync, std::vector<Offer>::iterator it) {
  sync.untold.erase(it->id);
  sync.offers.erase(it);
  ++sync.offer_changes;
}

}  // namespace

void detail::add_offer(Sync& sync, std::string id, const KeptAside& kept, Preview preview) {
  if (std::ranges::find(sync.dismissed, id) != sync.dismissed.end()) return;
  if (std::ranges::any_of(sync.offers, by_id(id))) return;
  // Of the versions the service sent, only the newest of a document is
  // offered; every change of this computer's that lost stays. The one it
  // replaces goes, and a press on it is told so.
  if (kept.refused) {
    for (auto it = sync.offers.begin(); it != sync.offers.end();) {
      if (!it->kept.refused || it->kept.name != kept.name) {
        ++it;
        continue;
      }
      sync.replaced.emplace_back(it->id, id);
      if (sync.replaced.size() > kReplacedKept) sync.replaced.erase(sync.replaced.begin());
      sync.untold.erase(it->id);
      it = sync.offers.erase(it);
    }
  }
  sync.untold.insert(id);
  sync.offers.push_back(Offer{std::move(id), kept, std::move(preview)});
  ++sync.offer_changes;
}

settings_sync::Offers detail::kept_offers(const Sync& sync) {
  settings_sync::Offers out;
  for (const Offer& offer : sync.offers) out.offers.push_back({offer.id, offer.kept, !sync.untold.contains(offer.id)});
  out.dismissed = sync.dismissed;
  return out;
}

void detail::take_kept(Sync& sync, settings_sync::LoadedOffers loaded) {
  if (loaded.problem) diag::warn(kLog, "sync offers not read", {{"error", *loaded.problem}});
  sync.offers_problem = std::move(loaded.problem);
  sync.offers_writable = loaded.writable;
  sync.dismissed = std::move(loaded.offers.dismissed);
  for (auto& kept : loaded.offers.offers) {
    // Worked out with the others once the worker holds them.
    sync.offers.push_back(Offer{std::move(kept.id), std::move(kept.kept), Preview{}});
    if (!kept.told) sync.untold.insert(sync.offers.back().id);
  }
}

void SyncWorker::save_offers() {
  std::filesystem::path state_dir;
  settings_sync::Offers offers;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(mutex_);
    if (!sync_ || !sync_->offers_writable) return;
    state_dir = sync_->state_dir;
    offers = detail::kept_offers(*sync_);
    changes = sync_->offer_changes;
  }
  std::lock_guard saving(offers_saving_);
  // A later state already went to disk.
  if (offers_saved_ && changes <= *offers_saved_) return;
  auto saved = settings_sync::save_offers(state_dir, offers);
  offers_saved_ = changes;
  if (!saved) diag::warn(kLog, "sync offers not saved", {{"error", saved.error().to_string()}});
  std::lock_guard lock(mutex_);
  if (!sync_) return;
  if (!saved) {
    sync_->offers_problem = fmt::format(
        "The offers below could not be kept ({}): they last until Korvale closes, and their versions stay in {}.",
        saved.error().to_string(), settings_sync::kBackupFolder);
  } else if (sync_->offers_problem && sync_->offers_problem->starts_with("The offers below could not be kept")) {
    sync_->offers_problem.reset();
  }
}

std::vector<Offer> SyncWorker::offers() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->offers : std::vector<Offer>{};
}

std::uint64_t SyncWorker::offer_changes() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->offer_changes : 0;
}

std::optional<std::string> SyncWorker::offers_problem() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->offers_problem : std::nullopt;
}

std::vector<KeptAside> SyncWorker::take_untold(const std::function<bool(std::string_view document)>& owns) {
  std::vector<KeptAside> out;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return out;
    for (const Offer& offer : sync_->offers) {
      if (!sync_->untold.contains(offer.id) || !owns(offer.kept.name)) continue;
      out.push_back(offer.kept);
      sync_->untold.erase(offer.id);
    }
    if (!out.empty()) ++sync_->offer_changes;
  }
  if (!out.empty()) save_offers();
  return out;
}

void SyncWorker::refresh_offers() { rework({}); }

void SyncWorker::settle_offers(const settings_sync::Report& report) { rework(report.kept); }

void SyncWorker::rework(const std::vector<KeptAside>& fresh) {
  std::filesystem::path state_dir;
  std::vector<Offer> held;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return;
    state_dir = sync_->state_dir;
    held = sync_->offers;
  }
  // The files are read outside the lock; what is put back goes by id, so
  // that a press in between keeps its outcome.
  const auto still = [&](const KeptAside& kept) -> std::optional<Preview> {
    auto worked = work_out(state_dir, kept);
    if (!worked || !worked->preview.applies()) return std::nullopt;
    return std::move(worked->preview);
  };
  struct Again {
    std::string id;
    std::optional<std::string> now_named;  // none: its copy is gone
    std::optional<Preview> preview;
  };
  std::vector<Again> again;
  for (const Offer& offer : held) again.push_back({offer.id, identity_of(offer.kept), still(offer.kept)});
  struct Added {
    std::string id;
    KeptAside kept;
    Preview preview;
  };
  std::vector<Added> added;
  for (const KeptAside& kept : fresh) {
    auto id = identity_of(kept);
    auto preview = id ? still(kept) : std::nullopt;
    if (preview) added.push_back({std::move(*id), kept, std::move(*preview)});
  }
  std::uint64_t before = 0;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return;
    detail::Sync& sync = *sync_;
    before = sync.offer_changes;
    for (auto& [id, now_named, preview] : again) {
      const auto it = std::ranges::find_if(sync.offers, by_id(id));
      if (it == sync.offers.end()) continue;
      // A copy whose bytes are no longer the version it was named for (or
      // gone) offers nothing the person was shown.
      if (!preview || now_named != id) {
        drop(sync, it);
      } else if (it->preview != *preview) {
        it->preview = std::move(*preview);
        ++sync.offer_changes;
      }
    }
    for (auto& [id, kept, preview] : added) detail::add_offer(sync, std::move(id), kept, std::move(preview));
    if (sync.offer_changes == before) return;
  }
  save_offers();
}

void SyncWorker::dismiss(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return;
    const auto it = std::ranges::find_if(sync_->offers, by_id(id));
    if (it == sync_->offers.end()) return;
    sync_->dismissed.push_back(id);
    if (sync_->dismissed.size() > settings_sync::kMaxDismissed) sync_->dismissed.erase(sync_->dismissed.begin());
    drop(*sync_, it);
  }
  save_offers();
}

std::expected<Taken, TakeError> SyncWorker::take(const Offer& shown) {
  std::filesystem::path state_dir;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::unexpected(TakeError{});
    state_dir = sync_->state_dir;
    if (!std::ranges::any_of(sync_->offers, by_id(shown.id))) {
      const bool replaced = std::ranges::any_of(sync_->replaced, [&](const auto& r) { return r.first == shown.id; });
      return std::unexpected(TakeError{replaced ? TakeError::Kind::Replaced : TakeError::Kind::Gone, ""});
    }
  }
  const KeptAside& kept = shown.kept;
  const auto path = settings_sync::path_for(state_dir, kept.name);
  Taken taken;
  bool as_shown = false;
  {
    // The stores read the file again before their next edit; the round
    // sees a note and the file it speaks of together.
    auto turn = settings_sync::LocalWrites::take();
    const auto worked = work_out(state_dir, kept);
    as_shown = path && worked && worked->preview == shown.preview && identity_of(kept) == shown.id;
    if (as_shown) {
      const Preview& preview = worked->preview;
      if (preview.cannot) return std::unexpected(TakeError{TakeError::Kind::Cannot, *preview.cannot});
      const auto failed = [](const auto& error) {
        return std::unexpected(TakeError{TakeError::Kind::NotWritten, error.to_string()});
      };
      if (worked->current && !kept.refused && !preview.both_changed.empty() && preview.writes) {
        auto noted = settings_sync::leave_note(state_dir, kept.name, *worked->current, *preview.writes,
                                               preview.both_changed, now_ms());
        if (!noted) return failed(noted.error());
      }
      // This computer's version is copied before anything of it goes.
      if (worked->current && kept.refused && (kept.deletion || !preview.both_changed.empty())) {
        auto copy = settings_sync::keep_aside(state_dir, kept.name, "local", now_ms(), *worked->current);
        if (!copy) return failed(copy.error());
        taken.kept_here = std::move(*copy);
      }
      if (preview.writes) {
        if (auto written = sys::write_private(*path, *preview.writes); !written) {
          return std::unexpected(TakeError{TakeError::Kind::NotWritten, written.error().text()});
        }
      } else if (std::error_code ec; !std::filesystem::remove(*path, ec) && ec) {
        return std::unexpected(TakeError{TakeError::Kind::NotWritten, sys::Error::from(ec).text()});
      }
      turn.wrote();
    }
  }
  if (as_shown) {
    reload_stores();
    std::lock_guard lock(mutex_);
    if (sync_) {
      if (const auto it = std::ranges::find_if(sync_->offers, by_id(shown.id)); it != sync_->offers.end()) {
        drop(*sync_, it);
      }
    }
  }
  // The others over the file as it is now, and this one shown again when
  // it was not what the press saw.
  rework({});
  save_offers();
  if (!as_shown) return std::unexpected(TakeError{TakeError::Kind::Changed, ""});
  return taken;
}

}  // namespace korvale_desktop::cloud::sync
