#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "korvaled/bridges/error/error.h"
#include "pty/start_files.h"

// The start-up files through which a bridge terminal's shell keeps the
// tool's folder on PATH (see pty/start_files.h), in a private folder of the
// service's own: the folder 0700 and owned by the service's user, each
// file 0600 and written atomically. A file that is missing or differs is
// written again before a terminal is started, so a folder cleared while
// the service runs mends itself; anything that stands where a folder
// should be (a link included) is refused, never followed.
namespace korvaled::bridges {

class ToolStartFiles {
 public:
  // The files for the tool folder `path_entry`, to be kept in `folder`.
  ToolStartFiles(std::filesystem::path folder, std::string_view path_entry);

  // Makes the folder and every file as they should be; the folder, or why
  // that failed: Refused for what may not be used as the folder, else Io.
  std::expected<std::filesystem::path, Error> ensure();

 private:
  const std::filesystem::path folder_;
  const std::vector<pty::start_files::File> files_;
  std::mutex mutex_;  // one writer at a time
};

}  // namespace korvaled::bridges
