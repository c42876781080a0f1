#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sys/thread_set.h"
#include "store/paths.h"

// What the first start after a move does: tell the user how it went and,
// after a successful move, delete the old data in the background.
//
//   if (auto note = data_move::after_start(root, environment, threads)) show(*note);
namespace korvale_desktop::desk::data_move {

// Reads and removes "data-move.json", or finds "moved-from.json" and
// starts the thread "data-move-cleanup" of `threads` (their owner waits for
// the deletion); the message for the user, if any.
std::optional<std::string> after_start(const store::StateRoot& root, const store::DataFolderEnvironment& environment,
                                       sys::ThreadSet& threads);

// Why `old_folder` must not be deleted, if it must not: it is relative,
// "/", the home folder or around it, a link, or the new folder, inside it or around it.
std::optional<std::string> unsafe_to_delete(const std::filesystem::path& old_folder,
                                            const std::filesystem::path& new_folder,
                                            const std::optional<std::string>& home);

// The cleanup itself, on the calling thread: the old data goes (the
// default folder keeps its "location.json"), then "moved-from.json".
void clean_up(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder,
              const store::DataFolderEnvironment& environment);

}  // namespace korvale_desktop::desk::data_move
