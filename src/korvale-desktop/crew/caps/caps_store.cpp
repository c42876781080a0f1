/*
 * Keeps the caps in memory under a mutex and writes the whole file again at each change. Before a
 * change, set compares the count of local writes with the one noted at the last read, and reads
 * the file again if they differ. Constructor, set and reload all load through read_file, which
 * needs the turn of local writes.
 */
#include "korvale-desktop/crew/caps/caps_store.h"

#include <fmt/format.h>

#include <memory>

#include "diag/logging.h"
#include "platform/sys/atomic_file.h"

namespace korvale_desktop::crew::caps {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::caps";

}  // namespace

Caps::Caps(const std::filesystem::path& state_root) : path_(state_root / kFileName) {
  read_file(settings_sync::LocalWrites::take());
}

// Replaces caps and notice together, so a good read also clears an old notice.
void Caps::read_file(const settings_sync::LocalWrites& turn) {
  ReadCaps read_caps = read(path_);
  caps_ = std::move(read_caps.caps);
  notice_ = std::move(read_caps.notice);
  seen_writes_ = turn.count();
}

std::optional<std::string> Caps::load_notice() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

std::optional<uint32_t> Caps::cap(std::string_view program) const {
  std::lock_guard lock(mutex_);
  const auto found = caps_.find(program);
  if (found == caps_.end()) return std::nullopt;
  return found->second;
}

CapMap Caps::all() const {
  std::lock_guard lock(mutex_);
  return caps_;
}

std::optional<std::string> Caps::set(std::string_view program, std::optional<uint32_t> cap) {
  // The mutex is taken before the turn, here as in reload; keep that order, since the opposite one
  // elsewhere could deadlock. Both are held until the write is done.
  std::lock_guard lock(mutex_);
  // A round that pulled the file since it was read: the change goes onto
  // the pulled caps, not over them.
  const auto turn = settings_sync::LocalWrites::take();
  if (turn.count() != seen_writes_) read_file(turn);
  // None, 0 and 9 all fall through to the erase, and clearing a program without a cap changes
  // nothing, though the file is still written.
  if (cap && in_range(*cap)) {
    caps_.insert_or_assign(std::string(program), *cap);
  } else if (const auto found = caps_.find(program); found != caps_.end()) {
    caps_.erase(found);
  }
  auto written = sys::write_private(path_, to_text(caps_));
  if (written) return std::nullopt;
  const std::string error = written.error().text();
  diag::warn(kLog, "agent caps not saved", {{"error", error}});
  return fmt::format("The cap holds until Korvale quits: {} could not be saved ({}).", kFileName, error);
}

void Caps::reload() {
  std::lock_guard lock(mutex_);
  read_file(settings_sync::LocalWrites::take());
}

}  // namespace korvale_desktop::crew::caps
