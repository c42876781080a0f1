#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "diag/logging.h"
#include "store/paths.h"

// The hand-off run of the program that moves the data folder: started by
// `hand_over` with `--move-data TARGET --from SOURCE --lock LOCKFILE`, it
// waits until the desktop has let go of LOCKFILE, stops SOURCE's host
// service, copies and verifies the folder, re-points the layers' checkouts
// and the default location, and starts the desktop again. Whatever
// happens it ends with status 0; a failure is left in SOURCE as
// "data-move.json" for the next start to show.
namespace korvale_desktop::desk::data_move {

struct MoveRequest {
  std::filesystem::path target;
  std::filesystem::path from;
  std::filesystem::path lock;
};

// What the mover takes from its environment, read by start-up.
struct MoverEnvironment {
  diag::LogEnvironment log;
  // HOME and XDG_DATA_HOME place the default folder; KORVALE_STATE_DIR is
  // not consulted.
  store::DataFolderEnvironment data_folder;
  // The system's temporary folder (TMPDIR, else "/tmp").
  std::filesystem::path temp_dir = "/tmp";
  // How long the desktop may keep the lock.
  std::chrono::milliseconds lock_wait = std::chrono::seconds(60);
  // The desktop id of a data folder (read or made), which its host service
  // is stopped with.
  std::function<std::string(const std::filesystem::path& data_folder)> desktop_id;
  // Test builds only: the program started in place of this one at the end.
  std::optional<std::filesystem::path> relaunch;
};

// The mover's whole run; the process's exit status (always 0).
int run_helper(const MoveRequest& request, const MoverEnvironment& environment);

}  // namespace korvale_desktop::desk::data_move
