/*
 * Pins the exact scores, reasons and order that the risk rules give. Since whole results are
 * compared, the order of the reasons matters too: path reasons in table order, then deletion, then
 * size. The ranking test builds on the same scores and also checks that entries point into the
 * input list. A change to a point value or a pattern will show up here as a different number.
 */
#include <gtest/gtest.h>

#include "layer_review/analysis/changes.h"

namespace layer_review {
namespace {

FileChange change(std::string path, std::uint32_t added, std::uint32_t removed,
                  ChangeKind kind = ChangeKind::Modified) {
  return FileChange{std::move(path), kind, added, removed, {}, false};
}

TEST(Risk, ScoresSizePatternsAndDeletes) {
  struct Case {
    FileChange file;
    Risk risk;
  };
  // Size points are whole tens of lines, so 9 lines give 0 and 10 give 1. The deleted security.py
  // has 4 for size, 30 for its path and 20 for deletion, 54 in all. 300 and 301 lines score the
  // same and differ only in the reason.
  const Case cases[] = {
      {change("src/Auth/Login.rs", 400, 60), {{"touches authentication", "a large change"}, 76}},
      {change("db/migrations/001_migration.sql", 5, 4), {{"changes the database schema"}, 30}},
      {change("README.md", 9, 0), {{}, 0}},
      {change("README.md", 10, 0), {{}, 1}},
      {change("vendor/blob.c", 5000, 5000), {{"a large change"}, 50}},
      {change("notes.txt", 300, 0), {{}, 30}},
      {change("notes.txt", 301, 0), {{"a large change"}, 30}},
      {change("old/security.py", 0, 40, ChangeKind::Deleted), {{"touches security code", "deletes a file"}, 54}},
      {change(".GitHub/workflows/ci.yml", 1, 1), {{"changes CI"}, 30}},
      {change("docker/Dockerfile", 2, 0), {{"changes the container build"}, 30}},
      {change("Cargo.lock", 0, 0), {{"changes locked dependencies"}, 30}},
      {change("web/package.json", 0, 0), {{"changes dependencies or scripts"}, 30}},
      {change("web/package-lock.json", 0, 0), {{"changes locked dependencies"}, 30}},
      {change("Cargo.toml", 0, 0), {{"changes dependencies or build settings"}, 30}},
      {change("config/.env.local", 0, 0), {{"touches environment settings"}, 30}},
      {change("auth/security/.env", 0, 0),
       {{"touches authentication", "touches security code", "touches environment settings"}, 90}},
      {change("4294967295", 4294967295u, 4294967295u), {{"a large change"}, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(risk(c.file), c.risk) << c.file.path;
}

TEST(Ranked, HigherScoreFirstThenPathOrder) {
  // The scores are 0, 0, 30, 5 and 20 in this order. Only a.txt and b.txt tie, so the path decides
  // between them.
  const std::vector<FileChange> files{change("b.txt", 5, 0), change("a.txt", 5, 0), change("z/auth.rs", 1, 0),
                                      change("B.txt", 50, 0), change("m.txt", 0, 0, ChangeKind::Deleted)};
  const auto order = ranked(files);
  std::vector<std::string> paths;
  for (const Ranked& entry : order) paths.push_back(entry.file.get().path);
  EXPECT_EQ(paths, (std::vector<std::string>{"z/auth.rs", "m.txt", "B.txt", "a.txt", "b.txt"}));
  // Borrowed, not copied.
  EXPECT_EQ(&order[0].file.get(), &files[2]);
  EXPECT_EQ(order[0].risk.score, 30u);
}

TEST(Label, KindTexts) {
  EXPECT_EQ(label(ChangeKind::Added), "added");
  EXPECT_EQ(label(ChangeKind::Modified), "modified");
  EXPECT_EQ(label(ChangeKind::Deleted), "deleted");
  EXPECT_EQ(label(ChangeKind::Renamed), "renamed");
}

}  // namespace
}  // namespace layer_review
