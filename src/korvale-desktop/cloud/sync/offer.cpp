/*
 * Works out what taking a version kept aside would do to a document's file as it stands now, and
 * gives each offer a name made from its content. `work_out` first reads the current file, then
 * handles a deletion by itself. For a version, it merges twice: once to rebuild what the offer
 * meant over the file as the round left it, and once to lay that under the current file so that
 * later edits here stand. The result carries the bytes to write, the hash of the file they were
 * worked out over and any reason for refusal, which `TakeError` later words for a press that took
 * nothing.
 */
#include "korvale-desktop/cloud/sync/offer.h"

#include <set>

#include <fmt/format.h>

#include "korvale-desktop/cloud/sync/key_change_error.h"
#include "korvale-desktop/cloud/sync/merge.h"
#include "platform/sys/error.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"

namespace korvale_desktop::cloud::sync {
namespace {

namespace fs = std::filesystem;
using settings_sync::KeptAside;

// The version a refusal names, as the person knows it.
std::string side_name(const KeptAside& kept, MergeRefused::Side side) {
  // `work_out` passes the kept copy as the merge's "mine", whoever made it, so Mine is the
  // service's version when the round refused it and this computer's own otherwise.
  switch (side) {
    case MergeRefused::Side::Mine:
      return kept.refused ? "the version the service sent" : "this computer's kept copy";
    case MergeRefused::Side::Theirs:
      return "this computer's file";
    case MergeRefused::Side::Neither:
      break;
  }
  return "the document";
}

// `put_back` picks entries by key, not by the name shown: a role named "Alpha" has the key
// "alpha".
std::set<std::string> keys_of(const std::vector<settings_sync::Entry>& entries) {
  std::set<std::string> keys;
  for (const auto& entry : entries) keys.insert(entry.key);
  return keys;
}

bool named_in(const std::vector<settings_sync::Entry>& entries, const std::string& key) {
  for (const auto& entry : entries) {
    if (entry.key == key) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> identity_of(const KeptAside& kept) {
  std::string version;
  if (kept.deletion) {
    // A deletion has no copy to read, so the file it would remove stands for its version.
    version = kept.over ? settings_sync::hash(*kept.over) : "";
  } else {
    auto bytes = settings_sync::read_whole(kept.copy);
    if (!bytes) return std::nullopt;
    version = settings_sync::hash(*bytes);
  }
  std::string entries;
  // The keys take part in the hash, so the same bytes kept for other entries make another offer.
  for (const auto& entry : kept.entries) entries += fmt::format("{}\n", entry.key);
  const std::string_view what = kept.deletion ? "deletion" : kept.refused ? "refused" : "lost";
  // Short enough for an element's name; 64 bits tell the few versions of
  // one document apart.
  return settings_sync::hash(fmt::format("{}\n{}\n{}\n{}", kept.name, what, version, entries)).substr(0, 16);
}

std::optional<WorkedOut> work_out(const fs::path& state_dir, const KeptAside& kept) {
  const auto path = settings_sync::path_for(state_dir, kept.name);
  if (!path) return std::nullopt;
  WorkedOut out;
  Preview& preview = out.preview;
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    auto bytes = settings_sync::read_whole(*path);
    if (!bytes) {
      preview.cannot =
          fmt::format("this computer's file could not be read: {}", sys::Error::from(bytes.error()).text());
      return out;
    }
    // Hashed before the move below, which may leave `bytes` without its content.
    preview.over = settings_sync::hash(*bytes);
    out.current = std::move(*bytes);
  }
  if (kept.deletion) {
    if (!out.current) return std::nullopt;
    // With no `over` recorded, the file here counts as changed, since an empty optional differs
    // from a filled one.
    preview.changed_since = kept.over != out.current;
    auto removed = entry_changes(kept.name, out.current, std::nullopt);
    if (removed) preview.changes = std::move(*removed);
    // A file with no entries, or one that does not read, still goes.
    if (preview.changes.empty()) {
      preview.changes.push_back({EntryChange::Kind::Removed, {"", "the file"}, "", ""});
    }
    return out;
  }
  auto offered = settings_sync::read_whole(kept.copy);
  // A copy gone from "sync-backups" has nothing left to offer.
  if (!offered) return std::nullopt;
  // The preview goes back as filled so far, with `cannot` set, so `applies()` holds and the person
  // hears the reason.
  const auto refuse = [&](MergeRefused refused) {
    preview.cannot = fmt::format("{} {}", side_name(kept, refused.side), refused.why);
    return out;
  };
  if (auto why = unmergeable(kept.name, *offered)) return refuse({MergeRefused::Side::Mine, *why});
  std::optional<std::string> base;
  // An unreadable base is treated as none. The merge still works, but an entry that differs then
  // counts as changed by both.
  if (kept.base) {
    if (auto bytes = settings_sync::read_whole(*kept.base)) base = std::move(*bytes);
  }
  // What the offer meant when it was made: its changes over the file as
  // the round left it, or the version whole where there was none (or what
  // was there does not read).
  std::string meant = *offered;
  std::vector<settings_sync::Entry> both;
  // With no entries named, everything the offer changed since the base goes on top; otherwise just
  // the named ones do. With base Alpha=a, offered Alpha=mine and `over` Alpha=theirs, `meant`
  // holds Alpha=mine and `both` names Alpha.
  if (kept.over && !unmergeable(kept.name, *kept.over)) {
    auto merged = kept.entries.empty() ? merge_back(kept.name, base, *offered, *kept.over)
                                       : put_back(kept.name, keys_of(kept.entries), *offered, *kept.over);
    if (!merged) return refuse(std::move(merged.error()));
    meant = std::move(merged->bytes);
    both = std::move(merged->both_changed);
  }
  if (!out.current) {
    // True when the round left a file and it is gone now; a document that had no file then either
    // was not removed since.
    preview.removed_since = kept.over.has_value();
    preview.writes = std::move(meant);
  } else {
    // What was changed here since it was offered stands.
    auto under = merge_under(kept.name, kept.over, meant, *out.current);
    // The base of this merge is `kept.over`. If that had Beta=b, the offer means Beta=b2 and the
    // file now says Beta=b3, then b3 stays and Beta is listed in `left`.
    if (!under) return refuse(std::move(under.error()));
    preview.writes = std::move(under->bytes);
    preview.left = std::move(under->both_changed);
  }
  // An entry in both lists keeps its current value, so it is reported in `left` alone; naming it
  // here too would say that taking overwrites it.
  for (auto& entry : both) {
    if (!named_in(preview.left, entry.key)) preview.both_changed.push_back(std::move(entry));
  }
  // Compared with the file as it is now, not with `kept.over`: an offer whose changes are already
  // in place yields none and no longer applies.
  auto changes = entry_changes(kept.name, out.current, preview.writes);
  if (!changes) return refuse({MergeRefused::Side::Neither, "does not read as the document"});
  preview.changes = std::move(*changes);
  return out;
}

// `detail` is set into a sentence for Cannot and NotWritten, and the full stop is added here, so
// it should come without one.
std::string TakeError::text() const {
  switch (kind) {
    case Kind::NotLoaded:
      return std::string(kNotLoaded);
    case Kind::Gone:
      return "Nothing was changed: that is no longer offered.";
    case Kind::Replaced:
      return "Nothing was changed: the offer you pressed was replaced by this one. Read it before you take it.";
    case Kind::Unsettled:
      return "Nothing was changed: that offer had only just been drawn. Read it, then press again.";
    case Kind::Changed:
      return "Nothing was changed: the file changed since this was shown. Look again at what taking it changes now.";
    case Kind::Cannot:
      return fmt::format("Nothing was changed: {}.", detail);
    case Kind::NotWritten:
      return fmt::format("Nothing was changed: the file could not be written: {}.", detail);
  }
  return detail;
}

}  // namespace korvale_desktop::cloud::sync
