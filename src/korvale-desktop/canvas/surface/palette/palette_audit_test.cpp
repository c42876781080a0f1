/*
 * Checks the export through what it leaves behind: the file names, the bytes on disk and the
 * returned sentence. The logs are laid out in a temporary state folder, the app's own as
 * "audit/audit.jsonl" and a host's under "audit/remote", and chain() builds their records with
 * real hashes so that verification has something to follow. Stamps are small fixed numbers, which
 * lets the expected names be spelled out.
 */
#include "korvale-desktop/canvas/surface/palette/palette_audit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audit/record.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::surface::palette {
namespace {

namespace fs = std::filesystem;

// In "host:../../etc/x" the colon becomes "-", the slashes go and the dots stay, giving
// "host-....etcx": odd, but one file name. The accented letter is two UTF-8 bytes, both outside
// ASCII, so both are dropped.
TEST(AuditExportName, KeepsOnlyPlainFileNameCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"app", "korvale-audit-app-7.jsonl"},
      {"host:build-box", "korvale-audit-host-build-box-7.jsonl"},
      {"host:my box", "korvale-audit-host-mybox-7.jsonl"},
      {"host:../../etc/x", "korvale-audit-host-....etcx-7.jsonl"},
      {"host:a\\b\nc\x01" "d", "korvale-audit-host-abcd-7.jsonl"},
      {"host:caf\xc3\xa9_1.2", "korvale-audit-host-caf_1.2-7.jsonl"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(audit_export_name(id, 7), want) << id;
}

// The lines of a chain of `count` records, each with its "\n".
std::vector<std::string> chain(int count) {
  std::vector<std::string> lines;
  // The first record links to kZeroHash and each later one to the hash before it, so leaving a
  // record out breaks the link.
  std::string prev(audit::kZeroHash);
  for (int i = 1; i <= count; ++i) {
    const auto r = audit::make_record(i, 1700000000000 + i, audit::Action::signed_in(), prev);
    lines.push_back(r.line + "\n");
    prev = r.hash;
  }
  return lines;
}

// The app's log is absent and the host's has zero bytes. "home" has no Downloads folder, so a
// wrongly written file would land in "state", where the last check looks.
TEST(AuditExport, EmptyLogsWriteNothing) {
  test_support::TempDir dir;
  fs::create_directories(dir / "state/audit/remote");
  test_support::write_file(dir / "state/audit/remote/box.jsonl", "");
  EXPECT_EQ(export_audit_logs(dir / "state", dir / "home", 5), "The audit log is empty.");
  EXPECT_FALSE(fs::exists(dir / "state/korvale-audit-app-5.jsonl"));
}

TEST(AuditExport, CopiesEachLogUnchangedAndSaysWhetherItsChainHolds) {
  test_support::TempDir dir;
  fs::create_directories(dir / "state/audit/remote");
  fs::create_directories(dir / "home/Downloads");
  const auto two = chain(2);
  const std::string app = two[0] + two[1];
  const auto three = chain(3);
  const std::string broken = three[0] + three[2];  // record 2 is missing
  test_support::write_file(dir / "state/audit/audit.jsonl", app);
  test_support::write_file(dir / "state/audit/remote/my box.jsonl", broken);
  const std::string said = export_audit_logs(dir / "state", dir / "home", 9);
  const fs::path downloads = dir / "home/Downloads";
  EXPECT_EQ(test_support::read_text(downloads / "korvale-audit-app-9.jsonl"), app);
  EXPECT_EQ(test_support::read_text(downloads / "korvale-audit-host-mybox-9.jsonl"), broken);
  EXPECT_TRUE(said.starts_with(fmt::format("Saved the audit logs to {} (this app: 2 records, chain intact; ",
                                           downloads.string())))
      << said;
  // Just the fixed part is compared; what follows is the message from audit::verify.
  EXPECT_NE(said.find("agents on my box: the chain is broken, "), std::string::npos) << said;
  // Without a Downloads folder the files go into the data folder.
  EXPECT_EQ(audit_export_folder(dir / "state", dir / "nowhere"), dir / "state");
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface::palette
