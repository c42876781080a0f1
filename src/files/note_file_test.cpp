/*
 * Exercises note reads and writes on real files in temporary folders: revisions and conflicts, the
 * size and text limits, and threads racing from one revision.
 */
#include "files/note_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "files/revision.h"
#include "test_support/test_support.h"

namespace files::note_file {
namespace {

using test_support::read_text;
using test_support::TempDir;

TEST(NoteFile, ReadsAndWritesWithRevisions) {
  TempDir dir;
  const auto path = dir / "notes/n.md";
  EXPECT_EQ(*read(path), (NoteText{"", ""}));
  // The file is missing, so its revision is empty and differs from that of empty content: a
  // conflict.
  EXPECT_TRUE(std::holds_alternative<Conflict>(*write(path, "x", revision(""))));
  // An empty revision means "not there yet". The folder "notes" was not made by the test, so the
  // write has to create it too.
  auto written = write(path, "first", std::string());
  ASSERT_TRUE(written);
  const auto tag = std::get<Written>(*written).revision;
  EXPECT_EQ(*read(path), (NoteText{"first", tag}));
  EXPECT_TRUE(std::holds_alternative<Conflict>(*write(path, "lost", revision("other"))));
  EXPECT_EQ(read_text(path), "first");
  EXPECT_TRUE(std::holds_alternative<Written>(*write(path, "blind", std::nullopt)));
}

TEST(NoteFile, KeepsToHalfAMebibyte) {
  TempDir dir;
  EXPECT_TRUE(write(dir / "n.md", std::string(kNoteLimit, 'x'), std::nullopt));
  EXPECT_EQ(write(dir / "n.md", std::string(kNoteLimit + 1, 'x'), std::nullopt).error().text(),
            "the note is larger than 512 KiB");
  // Written by the helper, past write()'s own limit, to reach the check in read().
  test_support::write_file(dir / "big.md", std::string(kNoteLimit + 1, 'x'));
  EXPECT_EQ(read(dir / "big.md").error().kind(), FilesError::Kind::TooLarge);
  EXPECT_EQ(read(dir / "big.md").error().text(), "the note is larger than 512 KiB");
  // 0xE9 opens a three-byte UTF-8 sequence, and nothing follows it.
  test_support::write_file(dir / "latin.md", "\xe9");
  EXPECT_EQ(read(dir / "latin.md").error().kind(), FilesError::Kind::NotText);
  EXPECT_EQ(read(dir / "latin.md").error().text(), "the note is not UTF-8 text");
}

TEST(NoteFile, OfWritesFromOneRevisionExactlyOneWins) {
  TempDir dir;
  const auto path = dir / "n.md";
  ASSERT_TRUE(write(path, "base", std::nullopt));
  for (int round = 0; round < 20; ++round) {
    const std::string base = read(path)->revision;
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
      writers.emplace_back([&, i] {
        // The text names round and writer, so the first write that lands changes the revision and
        // the seven others no longer match base.
        auto out = write(path, "writer " + std::to_string(round) + "-" + std::to_string(i), base);
        if (out && std::holds_alternative<Written>(*out)) ++written;
      });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(written.load(), 1);
  }
}

}  // namespace
}  // namespace files::note_file
