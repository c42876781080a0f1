#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a layer's bridge is told of why a machine's items wait, so that a
// reason that flips back and forth (an sshd restarting again and again,
// closed at one try and taking the login and dropping it at the next) is
// not told to the waiting agents at every flip: each change is told once,
// and a note told within the last minute (a reason, or none) is not told
// again when it comes back; the note told stands meanwhile, and the note
// wanted now is told once that minute is over.
//
//   ToldNotes<Key> told;
//   if (auto note = told.want(key, "m2 can't be reached now", now)) bridge.set(key, *note);
//   for (auto& [key, note] : told.due(now)) bridge.set(key, note);   // every tick
//
// A plain value: its owner locks it.
namespace korvaled::bridges {

using Note = std::optional<std::string>;

template <typename Key>
class ToldNotes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuiet{60};

  // The note now wanted for `key`: what to tell the bridge now, if anything.
  std::optional<Note> want(const Key& key, Note note, Clock::time_point now) {
    Entry& entry = entries_[key];
    entry.wanted = std::move(note);
    return settle(entry, now);
  }

  // The notes whose quiet minute is over and that differ from what was told.
  std::vector<std::pair<Key, Note>> due(Clock::time_point now) {
    std::vector<std::pair<Key, Note>> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (auto told = settle(it->second, now)) out.emplace_back(it->first, std::move(*told));
      // Nothing wanted, nothing told, nothing told of late: nothing to keep.
      const bool quiet = !it->second.wanted && !it->second.shown &&
                         std::all_of(it->second.told_at.begin(), it->second.told_at.end(),
                                     [&](const auto& told) { return now - told.second >= kQuiet; });
      it = quiet ? entries_.erase(it) : std::next(it);
    }
    return out;
  }

 private:
  struct Entry {
    Note wanted;
    Note shown;
    std::map<Note, Clock::time_point> told_at;
  };

  static std::optional<Note> settle(Entry& entry, Clock::time_point now) {
    if (entry.wanted == entry.shown) return std::nullopt;
    const auto told = entry.told_at.find(entry.wanted);
    if (told != entry.told_at.end() && now - told->second < kQuiet) return std::nullopt;
    entry.shown = entry.wanted;
    entry.told_at[entry.shown] = now;
    return entry.shown;
  }

  std::map<Key, Entry> entries_;
};

}  // namespace korvaled::bridges
