/*
 * Runs the marker through its life in temporary folders: a first start, a start over a marker left
 * behind, damaged or odd markers, and a folder that cannot be created. Old markers are written by
 * hand, so reading is tested apart from this program's own writing.
 */
#include "diag/session_marker.h"

#include <chrono>

#include <gtest/gtest.h>

#include "diag/logging.h"
#include "platform/json/tree.h"
#include "test_support/test_support.h"

namespace diag {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(SessionMarker, AFirstRunFindsNothingAndWritesItsMarker) {
  // With this umask a file created as 0666 would end up 0644, so the private modes checked below
  // must be set by the code under test.
  test_support::ScopedUmask umask(022);
  TempDir dir;
  const int64_t before = now_secs();
  // The "run" folder is missing at this point; start has to create it.
  auto started = SessionMarker::start(dir / "run", "1.4.2");
  EXPECT_FALSE(started.previous.has_value());

  auto doc = json::parse_tree(read_text(dir / "run/session-running.json"));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ((*doc)["schema"], 1);
  EXPECT_EQ((*doc)["app_version"], "1.4.2");
  // The start time is held between two clock readings, so the test also passes when the second
  // changes midway.
  EXPECT_GE((*doc)["started_at"].get<int64_t>(), before);
  EXPECT_LE((*doc)["started_at"].get<int64_t>(), now_secs());
  EXPECT_EQ(doc->size(), 3u);
  EXPECT_EQ(test_support::mode_of(dir / "run/session-running.json"), 0600u);
  EXPECT_EQ(test_support::mode_of(dir / "run"), 0700u);

  started.marker.finish();
  EXPECT_FALSE(std::filesystem::exists(dir / "run/session-running.json"));
  started.marker.finish();  // already gone: ignored
}

TEST(SessionMarker, AMarkerLeftBehindGivesItsVersionAndAge) {
  TempDir dir;
  // Doubled braces are fmt's escape for a literal brace; only the single pair takes the number.
  write_file(dir / "session-running.json",
             fmt::format(R"({{"schema":1,"app_version":"1.3.0","started_at":{}}})", now_secs() - 100));
  auto started = SessionMarker::start(dir.path(), "1.4.2");
  ASSERT_TRUE(started.previous.has_value());
  EXPECT_EQ(started.previous->version, "1.3.0");
  // The age is at least 100 because start reads the clock later than this test did; the limit of
  // 200 leaves room for a slow machine.
  EXPECT_GE(started.previous->age_secs, 100u);
  EXPECT_LT(started.previous->age_secs, 200u);
  // Replaced by this run's marker.
  EXPECT_NE(read_text(dir / "session-running.json").find("\"1.4.2\""), std::string::npos);
}

TEST(SessionMarker, LeftOverMarkersThatAreOddStillCount) {
  struct Case {
    std::string text;
    std::string version;
  };
  // A start one hour ahead keeps its version but gets age 0. The cut-off and the empty text do not
  // parse, so both the version and the age stay at their defaults.
  const std::vector<Case> cases{
      {fmt::format(R"({{"schema":1,"app_version":"9.9","started_at":{}}})", now_secs() + 3600), "9.9"},
      {"{\"schema\":1,\"app_vers", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "session-running.json", c.text);
    auto started = SessionMarker::start(dir.path(), "1.4.2");
    ASSERT_TRUE(started.previous.has_value()) << c.text;
    EXPECT_EQ(started.previous->version, c.version) << c.text;
    EXPECT_EQ(started.previous->age_secs, 0u) << c.text;
  }
}

TEST(SessionMarker, AWriteFailureIsLoggedAndTheRunGoesOn) {
  TempDir dir;
  init_logging_with_files("info", {}, dir / "logs", "test");
  // A regular file stands where a parent folder is needed, so "file/run" cannot be created and the
  // write fails. Looking for an old marker there finds none.
  write_file(dir / "file", "x");
  auto started = SessionMarker::start(dir / "file/run", "1.4.2");
  EXPECT_FALSE(started.previous.has_value());
  started.marker.finish();
  // Log lines may still be buffered; without the flush the files could be read too early.
  flush();
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) logged += read_text(entry.path());
  EXPECT_NE(logged.find("could not write session marker path="), std::string::npos) << logged;
}

}  // namespace
}  // namespace diag
