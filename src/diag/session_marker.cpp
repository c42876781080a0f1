/*
 * Keeps a small JSON file that exists for as long as a run is unfinished. Starting first reads
 * what an earlier run left, then overwrites it with this run's version and start time, and hands
 * back both the marker and the earlier session. Finishing deletes the file, so the next start
 * finds nothing.
 */
#include "diag/session_marker.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "diag/logging.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"

namespace diag {
namespace {

struct MarkerDocument {
  uint32_t schema = 1;
  std::string app_version;
  int64_t started_at = 0;
};

}  // namespace
}  // namespace diag

// A specialisation of a json template cannot be declared inside namespace diag, so that namespace
// is closed above and opened again below.
template <>
struct json::Describe<diag::MarkerDocument> {
  static constexpr auto record =
      json::record<diag::MarkerDocument>("MarkerDocument", json::field("schema", &diag::MarkerDocument::schema),
                                         json::field("app_version", &diag::MarkerDocument::app_version),
                                         json::field("started_at", &diag::MarkerDocument::started_at));
};

namespace diag {
namespace {

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<PreviousSession> read_left_over(const std::filesystem::path& path, int64_t now) {
  std::error_code ec;
  // With an error code, a failed lookup gives false instead of throwing, and so counts as no
  // marker.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::read<MarkerDocument>(text.str());
  // The file exists but is empty or cut off: an engaged, default value still reports the
  // unfinished run.
  if (!doc) return PreviousSession{};
  // Comparing before subtracting keeps a negative difference from turning into a huge unsigned
  // age. With now at 1100, a start at 1000 gives 100 and a start at 4700 gives 0.
  const uint64_t age = doc->started_at < now ? static_cast<uint64_t>(now - doc->started_at) : 0;
  return PreviousSession{doc->app_version, age};
}

}  // namespace

SessionMarker::Started SessionMarker::start(const std::filesystem::path& folder, std::string_view version) {
  const std::filesystem::path path = folder / kSessionMarkerFile;
  const int64_t now = unix_seconds_now();
  // This has to come before the write below, which replaces the old marker.
  auto previous = read_left_over(path, now);

  const MarkerDocument doc{1, std::string(version), now};
  if (auto written = sys::write_private(path, json::write_pretty(doc) + "\n"); !written) {
    warn("diag", "could not write session marker", {{"path", path}, {"error", written.error().message()}});
  }
  return Started{SessionMarker(path), std::move(previous)};
}

void SessionMarker::finish() {
  // The error code keeps remove from throwing, also when the marker is missing or was not written.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace diag
