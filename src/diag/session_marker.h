#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// "session-running.json" lives in a folder while the program runs and is
// removed when it ends cleanly. Finding one at start means the last run
// ended without finishing: a crash, a kill or a power loss.
namespace diag {

inline constexpr std::string_view kSessionMarkerFile = "session-running.json";

// What a marker left by an earlier run says. A marker that does not read
// still tells that the run ended badly: its version is then empty and its
// age 0.
struct PreviousSession {
  std::string version;
  uint64_t age_secs = 0;  // 0 when its start lies in the future
};

class SessionMarker {
 public:
  struct Started;

  // Reads any marker left behind, then writes this run's marker
  // {"schema":1,"app_version":…,"started_at":<unix seconds>}. A write
  // failure is logged ("could not write session marker") and otherwise
  // ignored: the run goes on without a marker.
  static Started start(const std::filesystem::path& folder, std::string_view version);

  // Removes the marker: this run ended cleanly. Failure is ignored.
  void finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SessionMarker(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

struct SessionMarker::Started {
  SessionMarker marker;
  std::optional<PreviousSession> previous;
};

}  // namespace diag
