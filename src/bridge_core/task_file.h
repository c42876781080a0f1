#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_core/tasks.h"
#include "platform/json/error.h"

// The tasks file of a layer: the store as one pretty-printed JSON object
// (two-space indent, no final newline) with "records", "outbox", "inbox" and
// "requests", always all four. The host service keeps it in its bridge state
// folder and saves it after every change.
//
// A file that exists but cannot be used is never written over: loading
// moves it aside first, so its tasks can still be recovered by hand.
namespace bridge_core::tasks {

std::string to_text(const TaskStore& store);
std::expected<TaskStore, json::Error> from_text(std::string_view text);

struct Loaded {
  TaskStore store;
  // Where an unreadable file was moved: "<name>.unreadable-<secs>.bak".
  std::optional<std::filesystem::path> set_aside;
  // Why it could not be used (the reader's or the file system's words).
  std::optional<std::string> problem;
};

// Reads the file. A missing file gives an empty store. A file that cannot be
// read or parsed is renamed aside (`now_secs` names the copy) and an empty
// store is given with the reason; only when even the rename fails is the
// answer an error, and then nothing may be saved at `path`.
std::expected<Loaded, std::string> load_file(const std::filesystem::path& path, uint64_t now_secs);

// Replaces the file atomically with to_text(store); the error in words.
std::expected<void, std::string> save_file(const std::filesystem::path& path, const TaskStore& store);

}  // namespace bridge_core::tasks
