/*
 * Checks the fixed fields of both kinds of log, then the listing against a temp folder filled with
 * names that must and must not be picked up.
 */
#include "audit/logs.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace audit {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(Logs, AppAndRemoteLogsHaveTheirNamesAndFiles) {
  EXPECT_EQ(Log::app(), (Log{"app", "this app", "audit.jsonl", "otlp-sent"}));
  EXPECT_EQ(Log::remote("build-box-0a1b2c3d"),
            (Log{"host:build-box-0a1b2c3d", "agents on build-box-0a1b2c3d", "remote/build-box-0a1b2c3d.jsonl",
                 "remote/build-box-0a1b2c3d.otlp-sent"}));
}

TEST(Logs, ListsThisAppThenTheMirroredLogsByName) {
  TempDir dir;
  EXPECT_EQ(logs(dir.path()), std::vector<Log>{Log::app()});

  const auto remote = dir / "audit/remote";
  // Also creates the remote folder itself; folder.jsonl has the right extension but is a folder,
  // so it must not be listed.
  std::filesystem::create_directories(remote / "folder.jsonl");
  for (const char* name : {"zeta-00000001.jsonl", "alpha-00000002.jsonl", "alpha-00000002.1700000000000.old",
                           "alpha-00000002.otlp-sent", "notes.txt"}) {
    write_file(remote / name, "");
  }
  // Lies beside the remote folder, not in it, so it is left out too.
  write_file(dir / "audit/host.jsonl", "");
  EXPECT_EQ(logs(dir.path()),
            (std::vector<Log>{Log::app(), Log::remote("alpha-00000002"), Log::remote("zeta-00000001")}));
  EXPECT_EQ(audit_folder(dir.path()), dir / "audit");
}

}  // namespace
}  // namespace audit
