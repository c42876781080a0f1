#include "settings_sync/notes.h"

#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"
#include "settings_sync/sync_state.h"

namespace settings_sync {

namespace fs = std::filesystem;

std::string write_note(const ReplacedNote& note) { return json::write(note); }

std::optional<ReplacedNote> read_note(std::string_view text) {
  auto note = json::read<ReplacedNote>(text);
  if (!note) return std::nullopt;
  return std::move(*note);
}

std::string write_pending(const PendingNote& pending) { return json::write(pending); }

std::optional<PendingNote> read_pending(std::string_view text) {
  auto pending = json::read<PendingNote>(text);
  if (!pending || !path_for({}, pending->name)) return std::nullopt;
  return std::move(*pending);
}

std::expected<void, SyncError> leave_note(const fs::path& state_dir, std::string_view name, std::string_view theirs,
                                          std::string_view merged, std::vector<Entry> entries,
                                          std::uint64_t now_ms) {
  auto text = read_whole(state_dir / kStateFile);
  const SyncState state = read_state(text ? *text : std::string(), now_ms);
  const auto agreed = state.docs.find(std::string(name));
  if (agreed == state.docs.end() || agreed->second.hash != hash(theirs) || !agreed->second.sealed_ms) return {};
  const PendingNote pending{std::string(name), hash(merged),
                            ReplacedNote{*agreed->second.sealed_ms, std::move(entries), std::string(theirs)}};
  TRY(sys::write_private(state_dir / kNotesFolder / (file_stem(name) + ".json"), write_pending(pending)));
  return {};
}

}  // namespace settings_sync
