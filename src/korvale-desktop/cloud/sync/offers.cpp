// The sync sheet's offers, held by the settings-sync worker: each version
// a round kept aside (a change of this computer's that another computer's
// replaced, or a version or deletion the service sent that the round
// refused), worked out again over the file after every round, on each
// opening of the sheet and after each press, and offered while taking it
// would change something; said once on the sheet that owns its document;
// taken exactly as shown, or dismissed.
#include <algorithm>
#include <mutex>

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

using settings_sync::KeptAside;

// What a dismissal remembers of an offer, so that the same version kept
// again is not offered again: a deletion by the file it would remove, a
// version by its copy (a version kept again is the same copy).
std::pair<std::string, std::string> dismissal_of(const KeptAside& kept) {
  if (kept.deletion) return {kept.name, "deletion:" + (kept.over ? settings_sync::hash(*kept.over) : "")};
  return {kept.name, "copy:" + kept.copy.string()};
}

void forget_untold(detail::Sync& sync, const KeptAside& kept) {
  std::erase_if(sync.untold, [&](const KeptAside& k) { return k == kept; });
}

}  // namespace

void detail::add_offer(Sync& sync, const KeptAside& kept, Preview preview) {
  if (sync.dismissed.contains(dismissal_of(kept))) return;
  if (std::any_of(sync.offers.begin(), sync.offers.end(), [&](const Offer& o) { return o.kept == kept; })) return;
  // Of the versions the service sent, only the newest of a document is
  // offered; every change of this computer's that lost stays.
  if (kept.refused) {
    std::erase_if(sync.offers, [&](const Offer& o) { return o.kept.refused && o.kept.name == kept.name; });
    std::erase_if(sync.untold, [&](const KeptAside& k) { return k.refused && k.name == kept.name; });
  }
  sync.offers.push_back(Offer{++sync.last_offer_id, kept, std::move(preview)});
  sync.untold.push_back(kept);
  ++sync.offer_changes;
}

std::vector<Offer> SyncWorker::offers() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->offers : std::vector<Offer>{};
}

std::uint64_t SyncWorker::offer_changes() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->offer_changes : 0;
}

std::vector<KeptAside> SyncWorker::take_untold(const std::function<bool(std::string_view document)>& owns) {
  std::vector<KeptAside> out;
  std::lock_guard lock(mutex_);
  if (!sync_) return out;
  std::erase_if(sync_->untold, [&](const KeptAside& k) {
    if (!owns(k.name)) return false;
    out.push_back(k);
    return true;
  });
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
  std::vector<std::pair<std::uint64_t, std::optional<Preview>>> again;
  for (const Offer& offer : held) again.emplace_back(offer.id, still(offer.kept));
  std::vector<std::pair<KeptAside, Preview>> added;
  for (const KeptAside& kept : fresh) {
    if (auto preview = still(kept)) added.emplace_back(kept, std::move(*preview));
  }
  std::lock_guard lock(mutex_);
  if (!sync_) return;
  detail::Sync& sync = *sync_;
  for (auto& [id, preview] : again) {
    const auto it = std::find_if(sync.offers.begin(), sync.offers.end(), [&](const Offer& o) { return o.id == id; });
    if (it == sync.offers.end()) continue;
    if (!preview) {
      forget_untold(sync, it->kept);
      sync.offers.erase(it);
      ++sync.offer_changes;
    } else if (it->preview != *preview) {
      it->preview = std::move(*preview);
      ++sync.offer_changes;
    }
  }
  for (auto& [kept, preview] : added) detail::add_offer(sync, kept, std::move(preview));
}

void SyncWorker::dismiss(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!sync_) return;
  const auto it = std::find_if(sync_->offers.begin(), sync_->offers.end(), [&](const Offer& o) { return o.id == id; });
  if (it == sync_->offers.end()) return;
  sync_->dismissed.insert(dismissal_of(it->kept));
  forget_untold(*sync_, it->kept);
  sync_->offers.erase(it);
  ++sync_->offer_changes;
}

std::expected<Taken, TakeError> SyncWorker::take(const Offer& shown) {
  std::filesystem::path state_dir;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::unexpected(TakeError{});
    state_dir = sync_->state_dir;
    const bool held =
        std::any_of(sync_->offers.begin(), sync_->offers.end(), [&](const Offer& o) { return o.id == shown.id; });
    if (!held) return std::unexpected(TakeError{TakeError::Kind::Gone, ""});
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
    as_shown = path && worked && worked->preview == shown.preview;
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
      std::erase_if(sync_->offers, [&](const Offer& o) { return o.id == shown.id; });
      forget_untold(*sync_, kept);
      ++sync_->offer_changes;
    }
  }
  // The others over the file as it is now, and this one shown again when
  // it was not what the press saw.
  rework({});
  if (!as_shown) return std::unexpected(TakeError{TakeError::Kind::Changed, ""});
  return taken;
}

}  // namespace korvale_desktop::cloud::sync
