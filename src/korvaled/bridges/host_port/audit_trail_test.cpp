/*
 * Checks that an audit log which cannot be opened at first produces warnings, then opens by itself
 * at the first record after the obstacle is gone. Real files in a temporary folder stand in for
 * the service's state and logs.
 */
#include "korvaled/bridges/host_port/audit_trail.h"

#include <gtest/gtest.h>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

using diag::testing::logged;

TEST(AuditTrail, ARecordThatCannotBeWrittenIsWarnedAboutAndTheLogOpensOnceItCan) {
  TempDir dir;
  // Logging starts before the trail exists because the constructor already emits the first
  // expected warning.
  diag::init_logging_with_files("info", {}, dir / "logs", "test");
  // A file where the audit folder should be.
  test_support::write_file(dir / "state" / "audit", "not a folder");
  AuditTrail trail(AuditTrail::file_of(dir / "state"));
  EXPECT_FALSE(trail.open());
  trail.record(audit::Action::task_sent("c", "A", "B", "task-1"), 1000, "host audit record not written");
  const std::string log = logged(dir / "logs");
  EXPECT_NE(log.find("host audit log not opened error="), std::string::npos) << log;
  EXPECT_NE(log.find("host audit record not written error="), std::string::npos) << log;

  fs::remove(dir / "state" / "audit");
  trail.record(audit::Action::task_sent("c", "A", "B", "task-2"), 2000, "host audit record not written");
  EXPECT_TRUE(trail.open());
  const auto written = test_support::read_file(AuditTrail::file_of(dir / "state"));
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("task-2"), std::string::npos) << *written;
  // The first action was given up with its warning, so only the second may appear in the reopened
  // log.
  EXPECT_EQ(written->find("task-1"), std::string::npos) << *written;
}

}  // namespace
}  // namespace korvaled::bridges
