/*
 * Keeps two lists of the local versions that sync rounds set aside: one stands until a version is
 * brought back, the other is drained as notices are taken. note_replaced adds to both under its
 * caller's lock. bring_back does its file work with the lock released and drops the entry last, so
 * a failed attempt leaves it listed.
 */
#include "korvale-desktop/settings_sync/replaced.h"

#include <mutex>

#include <fmt/format.h>

#include "korvale-desktop/settings_sync/worker_state.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"
#include "settings_sync/local_writes.h"

namespace korvale_desktop::settings_sync {
namespace {

using account::sync::KeptAside;
// Forgets what `sync` holds of `name`. The worker's lock held.
void forget(detail::Sync& sync, const std::string& name) {
  const auto same = [&](const KeptAside& k) { return k.name == name; };
  std::erase_if(sync.replaced, same);
  std::erase_if(sync.untold, same);
  // Goes up even when no entry matched, so noting a first replacement also moves it.
  ++sync.replaced_changes;
}

// The settings a document holds, as the sheets name them.
std::string settings_of(const std::string& name) {
  if (name == "agent-accounts") return "Agent accounts";
  if (name == "agent-caps") return "Concurrency caps";
  if (name == "agent-roles") return "Roles";
  // "x:left" gives "left". Without a colon, find returns npos, and npos + 1 wraps to 0, so the
  // whole name is shown.
  return fmt::format("Arrangement {}", name.substr(name.find(':') + 1));
}

}  // namespace

void detail::note_replaced(Sync& sync, const std::vector<KeptAside>& kept) {
  for (const auto& one : kept) {
    // Dropping the older entry first leaves one per document, pointing at the newest copy.
    forget(sync, one.name);
    sync.replaced.push_back(one);
    sync.untold.push_back(one);
  }
}

std::vector<KeptAside> SyncWorker::replaced() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->replaced : std::vector<KeptAside>{};
}

std::uint64_t SyncWorker::replaced_changes() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->replaced_changes : 0;
}

std::vector<KeptAside> SyncWorker::take_untold(const std::function<bool(std::string_view document)>& owns) {
  std::vector<KeptAside> out;
  std::lock_guard lock(mutex_);
  if (!sync_) return out;
  // Each match is copied out and erased under one lock, so two callers cannot both get it. `owns`
  // runs with mutex_ held and must not call back into the worker.
  std::erase_if(sync_->untold, [&](const KeptAside& k) {
    if (!owns(k.name)) return false;
    out.push_back(k);
    return true;
  });
  return out;
}

std::string replaced_notice(const KeptAside& kept) {
  return fmt::format(
      "Another computer's version replaced the change made here before it was synced. It is kept in {}; Sync "
      "settings brings it back.",
      kept.copy.string());
}

std::string replaced_line(const KeptAside& kept) {
  return fmt::format("{}: another computer's version replaced this computer's change, kept in {}.",
                     settings_of(kept.name), kept.copy.string());
}

std::expected<void, std::string> SyncWorker::bring_back(const KeptAside& kept) {
  std::filesystem::path state_dir;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::unexpected(std::string(kNotLoaded));
    state_dir = sync_->state_dir;
  }
  const auto path = account::sync::path_for(state_dir, kept.name);
  auto bytes = account::sync::read_whole(kept.copy);
  // Nothing has been written yet, so failing here leaves the document as it was.
  if (!path || !bytes) return std::unexpected(fmt::format("The kept copy {} could not be read.", kept.copy.string()));
  {
    // The stores read the file again before their next edit, and the next
    // round sends it up as this computer's change.
    auto turn = account::sync::LocalWrites::take();
    if (auto written = sys::write_private(*path, *bytes); !written) return std::unexpected(written.error().text());
    turn.wrote();
  }
  reload_stores();
  std::lock_guard lock(mutex_);
  // The lock was released during the file work, so sync_ is tested again.
  if (sync_) forget(*sync_, kept.name);
  return {};
}

}  // namespace korvale_desktop::settings_sync
