// What the canvas view keeps for its note nodes beyond the shown texts:
// reads in flight, the notes to grow, the disk copies of local notes, the
// paths notes were saved to. UI thread only; nothing of it is saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "files/project.h"
#include "model/ids.h"

namespace korvale_desktop::canvas {

// What to do once a note written on the host is answered.
namespace host_save {
// An open edit is saved; `text` is its text at the save (LF only).
struct Edit {
  std::string text;
  friend bool operator==(const Edit&, const Edit&) = default;
};
// A text the canvas shows as it is (written by a program step).
struct Show {
  friend bool operator==(const Show&, const Show&) = default;
};
// A note kept only in a local file moves to the host; `file` is that file.
struct Moved {
  std::filesystem::path file;
  friend bool operator==(const Moved&, const Moved&) = default;
};
}  // namespace host_save
using HostSave = std::variant<host_save::Edit, host_save::Show, host_save::Moved>;

// The system's save dialog: start folder, suggested name, and what to do
// with the chosen path (none: cancelled), called on the UI thread.
using NewPathPrompt = std::function<void(const std::filesystem::path& folder, const std::string& suggested,
                                         std::function<void(std::optional<std::filesystem::path>)> done)>;

struct NoteBook {
  // A read in flight per note: the hub's connection generation it was
  // asked under (0 for a local file) and its read number. Only the answer
  // carrying the newest number is taken.
  std::map<model::NodeId, std::pair<std::uint64_t, std::uint64_t>> reads;
  std::uint64_t read_seq = 0;
  // Notes that grow to fit the next text they are shown.
  std::set<model::NodeId> grow;
  // A local note's file as last read or written: its bytes as text and
  // their revision, for an edit to start from.
  std::map<model::NodeId, files::TextFile> local;
  // Where "Save note as file…" last wrote each note.
  std::map<model::NodeId, std::filesystem::path> save_paths;
  // The hub's generation the last note pass saw, to read every host note
  // again after a reconnection.
  std::optional<std::uint64_t> seen_generation;
};

}  // namespace korvale_desktop::canvas
