/*
 * Opens the audit log in temporary data folders and judges it by what lands on disk: the text of
 * audit/audit.jsonl goes through ::audit::verify, whose count must match the records made. One
 * test hands the log from a first writer to a second, one counts the wake callbacks, and the last
 * covers the refusals.
 */
#include "korvale-desktop/desk/audit/audit_trail.h"

#include <gtest/gtest.h>

#include "audit/verify.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::audit {
namespace {

using test_support::TempDir;

TEST(DesktopAuditTrail, RecordsGoToTheDesktopsOwnLogAsAChain) {
  TempDir dir;
  auto record = open_audit_trail(dir.path(), true);
  ASSERT_TRUE(record);
  record(::audit::Action::launch_refused("Helper", "codex", "not launched"));
  record(::audit::Action::agent_changed_canvas("Lead", "wired A to B"));

  // A later run continues the same chain.
  auto again = open_audit_trail(dir.path(), true);
  ASSERT_TRUE(again);
  // Emptying the std::function drops the first writer before the second appends, though the second
  // was opened while the first still existed.
  record = {};
  again(::audit::Action::agent_changed_canvas("Lead", "dismissed B"));

  const std::string text = test_support::read_text(dir / "audit" / "audit.jsonl");
  // Two records from the first writer and one from the second must verify as a single chain: 2 + 1
  // = 3.
  EXPECT_EQ(::audit::verify(text), 3u) << text;
  EXPECT_NE(text.find("\"kind\":\"launch_refused\""), std::string::npos) << text;
  EXPECT_NE(text.find("wired A to B"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "audit" / "host.jsonl"));  // the service's file
}

// The export sleeps until woken: each record on disk must wake it once.
TEST(DesktopAuditTrail, EachRecordWrittenWakesWhoeverItWasHanded) {
  TempDir dir;
  int woken = 0;
  auto record = open_audit_trail(dir.path(), true, [&] { ++woken; });
  ASSERT_TRUE(record);
  EXPECT_EQ(woken, 0);
  record(::audit::Action::launch_refused("Helper", "codex", "not launched"));
  record(::audit::Action::agent_changed_canvas("Lead", "wired A to B"));
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(::audit::verify(test_support::read_text(dir / "audit" / "audit.jsonl")), 2u);
}

TEST(DesktopAuditTrail, WithoutTheLockOrAWritableFolderNothingIsOpened) {
  TempDir dir;
  EXPECT_FALSE(open_audit_trail(dir.path(), false));
  // Refusing for want of the lock must come before anything is created, so not even the folder
  // appears.
  EXPECT_FALSE(std::filesystem::exists(dir / "audit"));

  // A plain file under the folder's name keeps the folder from being created whatever rights the
  // tests run with.
  test_support::write_file(dir / "audit", "a file where the folder should be");
  EXPECT_FALSE(open_audit_trail(dir.path(), true));
}

}  // namespace
}  // namespace korvale_desktop::desk::audit
