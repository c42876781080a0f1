/*
 * Pins the revision format of note texts and the JSON forms of the note records. The revision
 * tests compare hashes of fixed texts; the record tests send JSON through the codecs and compare
 * the output or the exact error message.
 */
#include "bridge_wire/note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_wire/limits.h"
#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::expect_round_trip;
using testing::read_error;

TEST(NoteRevision, GoldenValues) {
  // With no bytes to mix in, the hash stays at its starting value, which is printed as it is.
  EXPECT_EQ(limits::note_revision(""), "fnv1a-cbf29ce484222325");
  EXPECT_EQ(limits::note_revision("abc"), "fnv1a-e71fa2190541574b");
  EXPECT_NE(limits::note_revision("abc"), limits::note_revision("abd"));
  // Line endings count: a trailing newline, or CRLF in place of LF, gives another revision.
  EXPECT_NE(limits::note_revision("abc"), limits::note_revision("abc\n"));
  EXPECT_NE(limits::note_revision("abc\r\n"), limits::note_revision("abc\n"));
  // The explicit length keeps the zero byte in the string. The size is 22 for any text: 6
  // characters of "fnv1a-" and 16 digits.
  EXPECT_EQ(limits::note_revision(std::string("a\0b", 3)).size(), 22u);
}

TEST(NoteRevision, AlwaysSixteenDigits) {
  // Texts whose hash has leading zero digits keep them.
  bool found = false;
  // About one hash in sixteen starts with a zero digit, so the loop normally ends after a few
  // texts.
  for (int k = 0; k < 100000 && !found; ++k) {
    const std::string rev = limits::note_revision(std::to_string(k));
    ASSERT_EQ(rev.size(), 22u);
    // Index 6 is the first digit after "fnv1a-".
    found = rev[6] == '0';
  }
  EXPECT_TRUE(found);
}

TEST(NoteRecords, Shapes) {
  expect_round_trip<ConnectedNoteSummary>(R"({"id":"note-3","title":"Plan","writable":true})");
  expect_round_trip<ConnectedNoteSummary>(R"({"id":"note-3","title":"Plan","writable":false,"host":"box"})");
  expect_round_trip<NoteDocument>(R"({"id":"note-3","title":"Plan","content":"","revision":"fnv1a-cbf29ce484222325"})");
  expect_round_trip<NoteAppendResult>(R"({"id":"note-3","revision":"fnv1a-e71fa2190541574b","bytes":1048576})");
  expect_round_trip<std::vector<ConnectedNoteSummary>>("[]");

  // A null host reads as absent, and an absent host is left out on writing, so the null does not
  // come back.
  auto null_host = json::read<ConnectedNoteSummary>(R"({"id":"n","title":"t","writable":true,"host":null})");
  ASSERT_TRUE(null_host);
  EXPECT_EQ(json::write(*null_host), R"({"id":"n","title":"t","writable":true})");

  struct Case {
    const char* text;
    const char* error;
  };
  // In the array form, five elements are one more than the record has, and two stop before
  // writable, which may not be missing.
  const Case summaries[] = {
      {R"({"id":"n","title":"t"})", "missing field `writable`"},
      {R"({"id":"n","title":"t","writable":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["n","t",true,"h","x"])", "invalid length 5, expected struct ConnectedNoteSummary with 4 elements"},
      {R"(["n","t"])", "invalid length 2, expected struct ConnectedNoteSummary with 4 elements"},
  };
  for (const auto& c : summaries) EXPECT_EQ(read_error<ConnectedNoteSummary>(c.text), c.error) << c.text;
  // Three elements are enough here because only host, marked OmitAbsent, is missing at the end.
  // NoteDocument has no such field, so its array needs all four.
  EXPECT_TRUE(json::read<ConnectedNoteSummary>(R"(["n","t",true])"));
  EXPECT_EQ(read_error<NoteDocument>(R"(["n","t","c"])"),
            "invalid length 3, expected struct NoteDocument with 4 elements");
  EXPECT_EQ(read_error<NoteAppendResult>(R"({"id":"n","revision":"r","bytes":-1})"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_error<NoteAppendResult>(R"({"id":"n","revision":"r","bytes":0.5})"),
            "invalid type: floating point `0.5`, expected u64");
}

}  // namespace
}  // namespace bridge_wire
