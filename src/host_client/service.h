#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/paths.h"

// Which process serves a data folder on this computer, whether it is this
// installation's service for that folder, and ending it by signal when it
// does not answer over the wire. Works below the wire: the lock file, the
// endpoint file, /proc and signals through process descriptors.
//
//   auto install = service::Install::local(own_program_path);
//   auto probe = service::probe_service(data_dir, install);          // which process, if any
//   if (auto* running = std::get_if<service::Running>(&*probe))
//     service::end_service(data_dir, running->pid, install);          // ends exactly that one
namespace host_client::service {

// What counts as this installation's service.
struct Install {
  std::vector<std::filesystem::path> bin_dirs;        // folders of our executables
  std::vector<std::filesystem::path> appimage_roots;  // each version has a folder below one
  bool server_names = false;                          // "korvale-server-*" counts as the service

  // The running program's folder; with an AppImage layout
  // (".../korvale/appimage/{version}/program") also the version folders.
  static Install local(const std::filesystem::path& program);
};

struct NotRunning {};
struct Running {
  std::filesystem::path exe;
  std::optional<std::string> version;  // from the endpoint file
  std::uint32_t pid = 0;
};
struct EndedService {};

using Probe = std::variant<NotRunning, Running>;
using Outcome = std::variant<NotRunning, Running, EndedService>;

enum class Ended {
  Ended,       // the service process was ended
  NotRunning,  // nothing held the lock, or the service went away meanwhile
};

class EndError {
 public:
  enum class Kind : std::uint8_t {
    Changed,          // "the terminal service changed meanwhile (now {process 12 | another process})"
    NotFound,         // "the terminal service's process can't be found"
    NotTheService,    // "process {} isn't Korvale's terminal service"
    OtherDataFolder,  // "process {} isn't the terminal service for this data folder"
    OtherInstall,     // "process {} belongs to another Korvale"
    StillRunning,     // "process {} is still running"
    Unchecked,        // "the terminal service's process couldn't be checked: {}"
  };

  static EndError changed(std::optional<std::uint32_t> now);
  static EndError not_found() { return EndError(Kind::NotFound); }
  static EndError not_the_service(std::uint32_t pid, std::optional<std::filesystem::path> exe);
  static EndError other_data_folder(std::uint32_t pid, std::filesystem::path exe);
  static EndError other_install(std::uint32_t pid, std::filesystem::path exe);
  static EndError still_running(std::uint32_t pid);
  static EndError unchecked(std::string why);

  Kind kind() const { return kind_; }
  std::optional<std::uint32_t> pid() const { return pid_; }
  const std::optional<std::filesystem::path>& exe() const { return exe_; }
  std::string text() const;
  // The refusal word of the end-service answer line: "changed", "unknown",
  // "not-korvaled", "other-folder", "other-install", "still-running", "facts".
  std::string_view word() const;

 private:
  explicit EndError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<std::uint32_t> pid_;
  std::optional<std::filesystem::path> exe_;
  std::string why_;
};

// `default_data_dir` is default_root's answer, which the caller finds with
// the data folder variables of its configuration.
std::expected<Probe, EndError> probe_service(const std::filesystem::path& data_dir, const Install& install,
                                             const std::optional<std::filesystem::path>& default_data_dir);

// Ends the service of `data_dir`, which must still be process `pid`, with
// its terminals. Takes up to about 15 seconds.
std::expected<Ended, EndError> end_service(const std::filesystem::path& data_dir, std::uint32_t pid,
                                           const Install& install,
                                           const std::optional<std::filesystem::path>& default_data_dir);

// Both of the above: the inspection, and with `end` the ending.
std::expected<Outcome, EndError> run(const std::filesystem::path& data_dir, const Install& install,
                                     const std::optional<std::filesystem::path>& default_data_dir, bool end,
                                     std::uint32_t pid);

// The default data folder after its redirect; nothing when unknown.
std::optional<std::filesystem::path> default_root(const store::DataFolderEnvironment& environment);

// Whether a process holds "korvaled.lock" of the run folder; a missing file
// is not held. Never creates the file.
std::expected<bool, EndError> lock_held(const std::filesystem::path& run_dir);

// True once the lock could be taken (and was given back) within `seconds`.
bool wait_lock_free(const std::filesystem::path& run_dir, unsigned seconds);

// A path made comparable: canonical where possible, as text, without
// trailing separators.
std::string normal(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace host_client::service
