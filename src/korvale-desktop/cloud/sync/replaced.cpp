/*
 * Holds the versions that sync rounds kept aside, words them for the user, and puts one back into
 * its document on request. settle_replaced takes a round's report, drops what no longer applies
 * and records what is new in two lists: `replaced`, which stands until it is settled or taken, and
 * `untold`, which take_untold empties as notices are handed out. bring_back writes this computer's
 * lost change back, or passes a refused version or deletion to take_refused; both then forget the
 * document. The worker's mutex guards the lists and is released before files are read or written,
 * so sync_ is tested again each time it is retaken.
 */
#include "korvale-desktop/cloud/sync/replaced.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "korvale-desktop/cloud/sync/merge.h"
#include "korvale-desktop/cloud/sync/readable.h"
#include "korvale-desktop/cloud/sync/worker_state.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"
#include "settings_sync/local_writes.h"
#include "settings_sync/notes.h"

namespace korvale_desktop::cloud::sync {

// The unused first parameter only names the error type wanted, so that overloads can be chosen by
// target as well as by source. With these three, TRY can pass on a merge, file or sync failure
// from a function that fails with BringBackError.
BringBackError to_error(std::type_identity<BringBackError>, MergeRefused refused) {
  return {BringBackError::Kind::NotMerged, std::move(refused.reason)};
}
BringBackError to_error(std::type_identity<BringBackError>, sys::Error error) {
  return {BringBackError::Kind::NotWritten, error.text()};
}
BringBackError to_error(std::type_identity<BringBackError>, settings_sync::SyncError error) {
  return {BringBackError::Kind::NotWritten, error.to_string()};
}

namespace {

using settings_sync::KeptAside;
// Forgets what `sync` holds of `name`. The worker's lock held.
void forget(detail::Sync& sync, const std::string& name) {
  // Matching is by document name alone, so everything held for that document goes, whichever
  // version it was.
  const auto same = [&](const KeptAside& k) { return k.name == name; };
  std::erase_if(sync.replaced, same);
  std::erase_if(sync.untold, same);
  // Counted even when nothing was erased, so callers that want a quiet counter check first.
  // note_replaced relies on this count for the entry it adds.
  ++sync.replaced_changes;
}

std::string file_name(const KeptAside& kept) { return kept.copy.filename().string(); }

// The names are for people to read, joined as "A, B"; an empty list gives an empty string, so
// callers test for entries before building a sentence around it.
std::string named(const std::vector<settings_sync::Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// Merging selects entries by key, not by the name shown to the user, and a key given twice counts
// once.
std::set<std::string> keys_of(const std::vector<settings_sync::Entry>& entries) {
  std::set<std::string> keys;
  for (const auto& entry : entries) keys.insert(entry.key);
  return keys;
}

// Reads a file of the bring-back, or says which could not be read.
std::expected<std::string, BringBackError> read(const std::filesystem::path& path, std::string_view what) {
  auto bytes = settings_sync::read_whole(path);
  if (!bytes) {
    // `what` starts the clause, so it is passed as a lower-case phrase: "the kept copy" gives "the
    // kept copy x.json could not be read: ...", which text() then sets after "Nothing was brought
    // back:".
    return std::unexpected(BringBackError{BringBackError::Kind::Unreadable,
                                          fmt::format("{} {} could not be read: {}", what, path.filename().string(),
                                                      sys::Error::from(bytes.error()).text())});
  }
  return std::move(*bytes);
}

}  // namespace

// The sentences add their own full stop, so `detail` has to come without one. NotLoaded has a
// fixed sentence and ignores `detail`.
std::string BringBackError::text() const {
  switch (kind) {
    case Kind::NotLoaded: return std::string(kNotLoaded);
    case Kind::Unreadable: return fmt::format("Nothing was brought back: {}.", detail);
    case Kind::NotMerged: return fmt::format("Nothing was brought back: {}.", detail);
    case Kind::NotWritten: return fmt::format("Nothing was brought back: the file could not be written: {}.", detail);
  }
  return detail;
}

// Forgetting before adding keeps at most one entry per document in each list. If `kept` names a
// document twice, the later one stands.
void detail::note_replaced(Sync& sync, const std::vector<KeptAside>& kept) {
  for (const auto& one : kept) {
    forget(sync, one.name);
    sync.replaced.push_back(one);
    sync.untold.push_back(one);
  }
}

std::vector<KeptAside> SyncWorker::replaced() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->replaced : std::vector<KeptAside>{};
}

// Lets a caller see that the offers moved without copying them. Handing out notices through
// take_untold does not move it.
std::uint64_t SyncWorker::replaced_changes() {
  std::lock_guard lock(mutex_);
  return sync_ ? sync_->replaced_changes : 0;
}

// Each entry is handed out once: it leaves `untold` as it is returned, but stays in `replaced`, so
// it can still be taken after the notice. `owns` is called with the worker's lock held.
std::vector<KeptAside> SyncWorker::take_untold(const std::function<bool(std::string_view document)>& owns) {
  std::vector<KeptAside> out;
  std::lock_guard lock(mutex_);
  if (!sync_) return out;
  std::erase_if(sync_->untold, [&](const KeptAside& k) {
    if (!owns(k.name)) return false;
    // Copied before the predicate returns true, since erase_if may overwrite the element
    // afterwards.
    out.push_back(k);
    return true;
  });
  return out;
}

std::string settings_of(std::string_view document) {
  if (document == "agent-accounts") return "Agent accounts";
  if (document == "agent-caps") return "Concurrency caps";
  if (document == "agent-roles") return "Roles";
  // Any other name is taken for an arrangement and cut after its first colon: "x:12" gives
  // "Arrangement 12". Without a colon, find gives npos, npos + 1 wraps to 0, and the whole name is
  // shown.
  return fmt::format("Arrangement {}", document.substr(document.find(':') + 1));
}

namespace {

// Why another computer's version or deletion was not taken, and what to do
// about it where there is something.
std::string_view refused_why(settings_sync::Verdict verdict) {
  switch (verdict) {
    case settings_sync::Verdict::Unsealed:
      return "it carries no time it was sealed at, as an older Korvale seals: update Korvale on your other computers";
    case settings_sync::Verdict::Disagrees:
      return "the service listed it under another time than the one sealed in it";
    case settings_sync::Verdict::Older:
      return "it was sealed before the version this computer has: check that computer's clock";
    case settings_sync::Verdict::Ahead:
      return "the service listed it as made more than a day from now";
    case settings_sync::Verdict::Take:
    case settings_sync::Verdict::Pass:
      break;
  }
  // Take and Pass are not refusals, so they have no reason to give.
  return "";
}

}  // namespace

std::string take_label(const KeptAside& kept) {
  // No verdict in `refused` means the kept version is this computer's own change; `deletion` only
  // matters for a refused one.
  if (!kept.refused) return "Bring mine back";
  return kept.deletion ? "Delete it here" : "Take it";
}

std::string replaced_notice(const KeptAside& kept) {
  // A sheet of one document need not say which; the caps share their
  // panel, and the library holds many.
  const bool own_sheet = kept.name == "agent-roles" || kept.name == "agent-accounts";
  // `which` ends in the article, and the formats below continue it: "{}nother" becomes "Another
  // computer" on a document's own sheet and "Concurrency caps: another computer" for the caps,
  // while "{} version" becomes "A version". Changing either half means changing both.
  const std::string which = own_sheet ? std::string("A") : fmt::format("{}: a", settings_of(kept.name));
  if (kept.refused && kept.deletion) {
    return fmt::format(
        "{} deletion from another computer was not taken ({}); the file stays here. Sync settings can delete it.",
        which, refused_why(*kept.refused));
  }
  if (kept.refused) {
    return fmt::format("{} version from another computer was not taken ({}). It is kept as {}; Sync settings takes it.",
                       which, refused_why(*kept.refused), file_name(kept));
  }
  if (!kept.entries.empty()) {
    return fmt::format(
        "{}nother computer brought its own change back over this computer's {}. Yours is kept as {}; Sync settings "
        "brings it back.",
        which, named(kept.entries), file_name(kept));
  }
  return fmt::format(
      "{}nother computer's version replaced the change made here before it was synced. Yours is kept as {}; Sync "
      "settings brings it back.",
      which, file_name(kept));
}

std::string replaced_line(const KeptAside& kept) {
  // A refused deletion is tested before other refusals because its sentence names no kept copy,
  // only the file that stays. The same order holds in replaced_notice and brought_back_text.
  if (kept.refused && kept.deletion) {
    return fmt::format(
        "{}: another computer deleted it, but the deletion was not taken ({}). The file stays here: Delete it here "
        "takes the deletion.",
        settings_of(kept.name), refused_why(*kept.refused));
  }
  if (kept.refused) {
    return fmt::format(
        "{}: a version from another computer was not taken ({}). It is kept as {}: Take it puts its changes here, "
        "and the next round sends them to your other computers.",
        settings_of(kept.name), refused_why(*kept.refused), file_name(kept));
  }
  if (!kept.entries.empty()) {
    return fmt::format("{}: another computer brought its change back over this computer's {} (kept as {}).",
                       settings_of(kept.name), named(kept.entries), file_name(kept));
  }
  return fmt::format("{}: another computer's version replaced this computer's change (kept as {}).",
                     settings_of(kept.name), file_name(kept));
}

std::string brought_back_text(const KeptAside& kept, const BroughtBack& back) {
  // Only take_refused sets kept_here, and for a version only when both computers changed an entry.
  // The sentences for bringing back this computer's own change therefore leave it out.
  const std::string here =
      back.kept_here ? fmt::format(" (this computer's version is kept as {})", back.kept_here->filename().string())
                     : std::string();
  if (kept.refused && kept.deletion) {
    return fmt::format("The deletion is taken: the file is removed here{}; the next round sends the deletion on.",
                       here);
  }
  if (kept.refused) {
    if (back.replaced.empty()) {
      return "The other computer's version is taken, with this computer's changes kept; the next round sends it on.";
    }
    return fmt::format(
        "The other computer's version is taken. Both computers changed {}: the other computer's is "
        "kept there{}.",
        named(back.replaced), here);
  }
  const std::string what = kept.entries.empty() ? "This computer's change is back, with the other computer's kept"
                                                : fmt::format("This computer's {} is back", named(kept.entries));
  if (back.replaced.empty()) return fmt::format("{}; the next round sends it to your other computers.", what);
  return fmt::format(
      "{}. Both computers changed {}: this computer's is kept there, and the other computer is told when the next "
      "round sends it.",
      what, named(back.replaced));
}

// Merges the kept change into the document as it is now, instead of restoring the old file over
// it. The result lists the entries both computers changed, for brought_back_text to name.
std::expected<BroughtBack, BringBackError> SyncWorker::bring_back(const KeptAside& kept) {
  std::filesystem::path state_dir;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::unexpected(BringBackError{});
    state_dir = sync_->state_dir;
  }
  const auto path = settings_sync::path_for(state_dir, kept.name);
  if (!path) return std::unexpected(BringBackError{BringBackError::Kind::NotMerged, "it has no file here"});
  if (kept.refused) return take_refused(state_dir, *path, kept);
  const std::string mine = TRY(read(kept.copy, "the kept copy"));
  // Without the version it was made from, every entry the two differ in
  // counts as changed on both.
  std::optional<std::string> base;
  if (kept.base) {
    // A base that cannot be read is treated like a missing one and does not stop the merge. It
    // costs precision: with a cap of 3 in the base, 5 in mine and 3 in theirs, only mine changed,
    // but without the base the cap counts as changed on both.
    if (auto bytes = settings_sync::read_whole(*kept.base)) base = std::move(*bytes);
  }
  BroughtBack back;
  {
    // The stores read the file again before their next edit; the round
    // sees the note and the file it speaks of together.
    auto turn = settings_sync::LocalWrites::take();
    std::error_code ec;
    // With no file here there is nothing to merge with, and the kept copy is written whole.
    std::string bytes = mine;
    if (std::filesystem::exists(*path, ec)) {
      const std::string theirs = TRY(read(*path, "the current version"));
      // Where both changed an entry, `mine` wins. When the replacement named particular entries,
      // put_back is given only their keys and needs no base; otherwise the whole documents are
      // merged.
      const Merged merged =
          kept.entries.empty()
              ? TRY(merge_back(kept.name, base, mine, theirs))
              : TRY(put_back(kept.name, keys_of(kept.entries), mine, theirs));
      if (!readable(kept.name, merged.bytes)) {
        return std::unexpected(BringBackError{BringBackError::Kind::NotMerged, "the two do not read as one document"});
      }
      if (!merged.both_changed.empty()) {
        // The note is left before the file is written, and a failure to leave it returns with the
        // document untouched.
        TRY(settings_sync::leave_note(state_dir, kept.name, theirs, merged.bytes, merged.both_changed, now_ms()));
      }
      bytes = merged.bytes;
      back.replaced = merged.both_changed;
    }
    TRY(sys::write_private(*path, bytes));
    // Reached only after the write succeeded; every earlier failure returns without reporting one.
    turn.wrote();
  }
  reload_stores();
  std::lock_guard lock(mutex_);
  // Done last and only on success, so a failed attempt leaves the offer in place to be tried
  // again.
  if (sync_) forget(*sync_, kept.name);
  return back;
}

// The counterpart of bring_back for what the round refused: here the other computer's side wins,
// and this computer's version is copied aside where it would lose something. It leaves no note.
std::expected<BroughtBack, BringBackError> SyncWorker::take_refused(const std::filesystem::path& state_dir,
                                                                    const std::filesystem::path& path,
                                                                    const KeptAside& kept) {
  BroughtBack back;
  {
    auto turn = settings_sync::LocalWrites::take();
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    std::optional<std::string> here;
    if (exists) here = TRY(read(path, "the current version"));
    // This computer's version is copied before anything of it goes.
    const auto keep_here = [&]() -> std::expected<void, BringBackError> {
      back.kept_here = TRY(settings_sync::keep_aside(state_dir, kept.name, "local", now_ms(), *here));
      return {};
    };
    if (kept.deletion) {
      if (here) {
        TRY(keep_here());
        // remove returns false without an error when the file is already gone, which is the
        // outcome wanted; only a real error counts as a failure.
        if (!std::filesystem::remove(path, ec) && ec) {
          return std::unexpected(BringBackError{BringBackError::Kind::NotWritten, sys::Error::from(ec).text()});
        }
      }
    } else {
      const std::string theirs = TRY(read(kept.copy, "the kept copy"));
      std::string bytes = theirs;
      if (here) {
        std::optional<std::string> base;
        if (kept.base) {
          if (auto agreed = settings_sync::read_whole(*kept.base)) base = std::move(*agreed);
        }
        // The arguments are swapped compared with bring_back: the other computer's version stands
        // in the winning place and the local file in the other.
        const Merged merged = TRY(merge_back(kept.name, base, theirs, *here));
        if (!readable(kept.name, merged.bytes)) {
          return std::unexpected(
              BringBackError{BringBackError::Kind::NotMerged, "the two do not read as one document"});
        }
        // When no entry changed on both sides, this computer's changes survive in the merge and no
        // copy is made.
        if (!merged.both_changed.empty()) TRY(keep_here());
        bytes = merged.bytes;
        back.replaced = merged.both_changed;
      }
      TRY(sys::write_private(path, bytes));
    }
    turn.wrote();
  }
  reload_stores();
  std::lock_guard lock(mutex_);
  if (sync_) forget(*sync_, kept.name);
  return back;
}

// Tells whether taking `kept` would still change something, by working out the merge without
// writing it. When the current file cannot be read or the merge fails, the answer is yes, so the
// offer is not dropped on a doubt.
bool still_applies(const std::filesystem::path& state_dir, const KeptAside& kept) {
  const auto path = settings_sync::path_for(state_dir, kept.name);
  if (!path) return false;
  std::error_code ec;
  const bool exists = std::filesystem::exists(*path, ec);
  // A deletion has something to do as long as the file is there; its copy is not looked at.
  if (kept.deletion) return exists;
  const auto copy = settings_sync::read_whole(kept.copy);
  // A copy gone from "sync-backups" has nothing left to bring.
  if (!copy) return false;
  if (!exists) return true;
  const auto current = settings_sync::read_whole(*path);
  if (!current) return true;
  std::optional<std::string> base;
  if (kept.base) {
    if (auto bytes = settings_sync::read_whole(*kept.base)) base = std::move(*bytes);
  }
  // The copy takes the winning place for both kinds of offer, as in bring_back and take_refused.
  const auto merged = kept.entries.empty() ? merge_back(kept.name, base, *copy, *current)
                                           : put_back(kept.name, keys_of(kept.entries), *copy, *current);
  // The current file as its store writes it, to tell a change from a
  // rewrite.
  const auto as_written = merge_back(kept.name, std::nullopt, *current, *current);
  // Both sides have been through the merge's own writer, so they differ only in content. Comparing
  // with the raw file could take a mere difference in spacing for a change and keep an offer that
  // does nothing.
  return !merged || !as_written || merged->bytes != as_written->bytes;
}

// The order matters: offers overtaken by this round go first, then those that would change
// nothing, and the round's own new ones are added last. A document both pushed and kept aside in
// one round thus ends with its new offer.
void SyncWorker::settle_replaced(const settings_sync::Report& report) {
  std::filesystem::path state_dir;
  std::vector<KeptAside> offered;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return;
    state_dir = sync_->state_dir;
    // A later change of the document made here went up, or the service's
    // deletion removed it: what was offered was for a version gone by.
    for (const auto* later : {&report.pushed, &report.removed}) {
      for (const std::string& name : *later) {
        // Checked first because forget moves the change counter even when it finds nothing.
        if (std::any_of(sync_->replaced.begin(), sync_->replaced.end(),
                        [&](const KeptAside& k) { return k.name == name; })) {
          forget(*sync_, name);
        }
      }
    }
    offered = sync_->replaced;
  }
  std::vector<std::string> settled;
  for (const KeptAside& kept : offered) {
    // Reads files, so it works on the copied list with the lock released and only collects names;
    // the lists are changed once the lock is held again.
    if (!still_applies(state_dir, kept)) settled.push_back(kept.name);
  }
  std::lock_guard lock(mutex_);
  if (!sync_) return;
  for (const std::string& name : settled) forget(*sync_, name);
  detail::note_replaced(*sync_, report.kept);
}

}  // namespace korvale_desktop::cloud::sync
