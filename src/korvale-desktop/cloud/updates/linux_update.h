#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// The AppImage this copy runs from, which an update replaces in place, and
// the start of the new version once this process has ended.
namespace korvale_desktop::cloud::updates {

// Where this copy was started from: --appimage as given on the command line
// and $APPIMAGE, as start-up read them. Any thread.
class AppImage {
 public:
  AppImage() = default;
  AppImage(std::optional<std::string> launched_as, std::optional<std::string> appimage_env)
      : launched_as_(std::move(launched_as)), appimage_env_(std::move(appimage_env)) {}
  AppImage(const AppImage&) = delete;
  AppImage& operator=(const AppImage&) = delete;

  // The first of the two that is an absolute path to a regular file this
  // process may write; none otherwise.
  std::optional<std::filesystem::path> detect() const;
  // detect(), worked out on the first call and kept.
  std::optional<std::filesystem::path> installed();

 private:
  const std::optional<std::string> launched_as_;
  const std::optional<std::string> appimage_env_;
  std::once_flag detected_;
  std::optional<std::filesystem::path> installed_;
};

// Starts `appimage` through a shell that waits for this process (`pid`) to
// end; `state` is handed on as KORVALE_STATE_DIR. The error is the user's
// text ("this copy of Korvale isn't an AppImage", ...).
std::expected<void, std::string> start_after(const std::optional<std::filesystem::path>& appimage, int pid,
                                             const std::optional<std::filesystem::path>& state);

// The relaunch script: closes what it inherited, waits for the old process
// (at most 300 looks, 0.2 s apart) and runs the new program as $0.
extern const char* const kRelaunchScript;

}  // namespace korvale_desktop::cloud::updates
