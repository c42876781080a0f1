#pragma once

#include <cstdint>
#include <mutex>

// A round and the stores that own the synced files take turns writing
// them. A round holds the turn while it checks and replaces or removes one
// local file, and counts each such write; a store holds it while it edits
// and writes its file, and first reads the file again when a round wrote
// since its last read, so that it never writes its older copy over what a
// round has just pulled.
//
//   auto turn = settings_sync::LocalWrites::take();
//   if (turn.count() != seen_) { reread(); seen_ = turn.count(); }
//   edit(); write();
//
// One process holds a state folder (the desktop runs once per folder), so
// the turn is the process's. Take it after a store's own lock, never the
// other way round.
namespace settings_sync {

class LocalWrites {
 public:
  static LocalWrites take();
  // Local files rounds have replaced or removed since the process started.
  std::uint64_t count() const;
  // Counts one write of the round holding the turn.
  void wrote();

 private:
  explicit LocalWrites(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

}  // namespace settings_sync
