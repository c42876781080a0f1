/*
 * Runs the spool against real files in a temporary folder, often changing those files behind a
 * live Spool and then opening the folder again. Segment limits are set very low to force new
 * files: the limit is checked before a line is added, so a limit below one line's length gives
 * every line its own segment. That limit lives in memory only, and a reopened spool is back at the
 * default. The SpoolLine tests use no files and pass text straight to the line and name readers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_stats/spool/line.h"
#include "usage_stats/spool/spool.h"

namespace usage_stats::spool {
namespace {

namespace fs = std::filesystem;
using facts::Envelope;

// Lines made from this differ in length only by the digits of the sequence number and of at_ms.
// The size tests rely on that: single-digit values give lines of equal length.
Envelope closed(int64_t at_ms) { return Envelope{1, facts::PeerClosed{"p", at_ms, std::nullopt}}; }

std::vector<Envelope> closed_many(int64_t from, int count) {
  std::vector<Envelope> out;
  for (int k = 0; k < count; ++k) out.push_back(closed(from + k));
  return out;
}

// Uses EXPECT because ASSERT expands to a bare return, which does not compile in a function that
// returns a value. If stat fails, the zeroed st makes the result 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Two layers are unwrapped: the result fails on an error, and the optional inside is empty when
// the folder holds no spool. Opening also repairs, so files read after this call may have been
// cut, removed or rewritten by it.
Spool reopen(const fs::path& folder) {
  auto opened = Spool::open(folder);
  EXPECT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(*opened);
  return std::move(**opened);
}

TEST(Spool, FirstLineIsOneInTheFirstSegmentAndFilesArePrivate) {
  test_support::TempDir dir;
  // Under this mask, files and folders made with the usual 0666 and 0777 would end up 0644 and
  // 0755, so the mode checks below would notice a missing explicit mode.
  test_support::ScopedUmask umask(022);
  auto spool = Spool::create(dir / "spool", 100);
  ASSERT_TRUE(spool) << spool.error().text();
  EXPECT_TRUE(spool->segments().empty());
  EXPECT_EQ(spool->spool_id().size(), 36u);
  // In the grouped form, index 14 follows eight digits, a dash, four digits and a dash: it is the
  // UUID version digit, 4 for random ones.
  EXPECT_EQ(spool->spool_id()[14], '4');
  ASSERT_EQ(spool->append({closed(7)}, 200).value(), 1u);

  const fs::path first = dir / "spool" / "00000000000000000001.jsonl";
  EXPECT_EQ(test_support::read_text(first), facts::encode_line(1, closed(7)));
  auto meta = decode_meta(test_support::read_text(dir / "spool" / "meta.json"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->spool_id, spool->spool_id());
  EXPECT_EQ(meta->created_ms, 100);
  EXPECT_EQ(meta->newest_first, 1u);
  // first number + default file limit + 1, that is 1 + 4194304 + 1.
  EXPECT_EQ(meta->reserved_to, 4'194'306u);
  EXPECT_EQ(mode_of(dir / "spool"), 0700u);
  EXPECT_EQ(mode_of(first), 0600u);
  EXPECT_EQ(mode_of(dir / "spool" / "meta.json"), 0600u);
}

// An append that fails part way (its next segment file cannot be made)
// leaves none of its lines behind, in memory or on disk, so the same facts
// appended again are there once, numbered as if the failure never was.
TEST(Spool, AFailedAppendLeavesNoneOfItsLines) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  spool.set_max_file_bytes(200);
  ASSERT_EQ(spool.append({closed(1)}, 2).value(), 1u);
  const fs::path first = spool.segments().front().path;
  const std::string before = test_support::read_text(first);
  const std::string meta = test_support::read_text(dir / "spool" / "meta.json");
  // A folder where each later segment file would go.
  for (uint64_t seq = 2; seq <= 12; ++seq) fs::create_directories(dir / "spool" / segment_name(seq));

  const std::vector<Envelope> batch = closed_many(100, 10);
  // The batch does not fit under 200 bytes, so append_all has to start another segment. Whatever
  // number that segment would begin with, a folder already has its name and cannot be opened for
  // writing. start_segment fails before it touches meta_, and take_back cuts the first file to its
  // earlier length.
  EXPECT_FALSE(spool.append(batch, 3));
  EXPECT_EQ(test_support::read_text(first), before);
  EXPECT_EQ(spool.next_seq(), 2u);
  EXPECT_EQ(spool.segments().size(), 1u);
  EXPECT_EQ(spool.segments().front().bytes, before.size());
  EXPECT_EQ(test_support::read_text(dir / "spool" / "meta.json"), meta);

  for (uint64_t seq = 2; seq <= 12; ++seq) fs::remove(dir / "spool" / segment_name(seq));
  // Ten facts numbered from 2 end at 11. Had the failed call used up any numbers, this would be
  // higher.
  ASSERT_EQ(spool.append(batch, 4).value(), 11u);
  std::string all;
  const Spool again = reopen(dir / "spool");
  for (const Segment& s : again.segments()) all += test_support::read_text(s.path);
  std::string want = facts::encode_line(1, closed(1));
  for (uint64_t k = 0; k < batch.size(); ++k) want += facts::encode_line(2 + k, batch[k]);
  EXPECT_EQ(all, want);
}

TEST(Spool, TornLastLineIsCutOnOpenAndNumberingGoesOn) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  ASSERT_EQ(spool.append(closed_many(10, 3), 2).value(), 3u);
  const fs::path file = spool.segments().front().path;
  const std::string whole = test_support::read_text(file);
  // The added piece has no line feed, which is what marks it as torn: open keeps bytes up to the
  // last line feed and never parses the rest.
  test_support::write_file(file, whole + R"({"seq":4,"fact":{"v":1,"ty)");

  Spool again = reopen(dir / "spool");
  EXPECT_EQ(test_support::read_text(file), whole);
  EXPECT_EQ(again.spool_id(), spool.spool_id());
  // Number 4 stood only in the torn piece, so it is still free. The newest segment, 1, was found,
  // so reserved_to plays no part.
  EXPECT_EQ(again.next_seq(), 4u);
  ASSERT_EQ(again.append({closed(99)}, 3).value(), 4u);
  EXPECT_EQ(test_support::read_text(file), whole + facts::encode_line(4, closed(99)));
}

TEST(Spool, EmptyNewestFileJumpsToReservedTo) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  spool.set_max_file_bytes(10);  // every line fills a segment
  ASSERT_EQ(spool.append(closed_many(0, 2), 2).value(), 2u);
  ASSERT_EQ(spool.segments().size(), 2u);
  // Two segments but one roll: starting the very first segment is not counted.
  EXPECT_EQ(spool.rolls(), 1u);
  // A crash after the newest file was started but before its line arrived.
  test_support::write_file(spool.segments().back().path, "");

  Spool again = reopen(dir / "spool");
  ASSERT_EQ(again.segments().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "spool" / segment_name(2)));
  EXPECT_EQ(again.next_seq(), 2u + 10u + 1u);  // newest_first + max_file_bytes + 1
  // An empty file had no complete line, so nothing is reported as lost.
  EXPECT_TRUE(again.lost().empty());
}

TEST(Spool, NewestFileAtTheLimitStartsANewOne) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  const uint64_t line = facts::encode_line(1, closed(0)).size();
  // With the limit at exactly one line, the first append leaves the segment full, since bytes >=
  // limit counts as full, and the second has to start a new file.
  spool.set_max_file_bytes(line);
  ASSERT_TRUE(spool.append({closed(0)}, 2));
  ASSERT_TRUE(spool.append({closed(1)}, 2));
  ASSERT_EQ(spool.segments().size(), 2u);
  EXPECT_EQ(spool.segments()[1].first_seq, 2u);
  // Many facts in one call spread over several files.
  spool.set_max_file_bytes(line * 2 + 1);
  // Segment 2 already holds one line. It takes 3 and 4, because two lines are still one byte under
  // the limit, and stops at three lines. Segment 5 then takes 5, 6 and 7 in the same way.
  ASSERT_EQ(spool.append(closed_many(2, 5), 3).value(), 7u);
  std::vector<uint64_t> firsts;
  for (const auto& s : spool.segments()) firsts.push_back(s.first_seq);
  // A file grows past the limit by at most one line.
  EXPECT_EQ(firsts, (std::vector<uint64_t>{1, 2, 5}));
  EXPECT_EQ(reopen(dir / "spool").next_seq(), 8u);
}

TEST(Spool, DroppingKeepsTheNewestAndReportsTimes) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  ASSERT_TRUE(spool.append(closed_many(50, 3), 2));
  // With a single segment both calls leave it alone, even when the given number is far beyond its
  // last line.
  EXPECT_FALSE(spool.drop_oldest().value());
  EXPECT_EQ(spool.drop_through(1000).value(), 0u);

  // The existing segment is now over the limit, so each append below opens a file of its own: the
  // segments hold 1 to 3, 4, and 5.
  spool.set_max_file_bytes(1);
  ASSERT_TRUE(spool.append({Envelope{1, facts::Gap{"h", 5, 6, 1, 2, {}, facts::GapReason::SpoolFull}}}, 3));
  ASSERT_TRUE(spool.append({closed(70)}, 4));
  ASSERT_EQ(spool.segments().size(), 3u);
  EXPECT_EQ(spool.drop_through(2).value(), 0u);  // inside the oldest file's range
  auto dropped = spool.drop_oldest().value();
  ASSERT_TRUE(dropped);
  // 50 and 52 are the earliest and latest fact times in the file. The write time, 2, would appear
  // only if no fact could be read.
  EXPECT_EQ(*dropped, (DroppedFile{1, 3, 50, 52}));
  // Segment 4 ends at 4 and goes; the loop then stops because one segment is left.
  EXPECT_EQ(spool.drop_through(4).value(), 1u);
  ASSERT_EQ(spool.segments().size(), 1u);
  EXPECT_EQ(spool.segments().front().first_seq, 5u);
}

TEST(Spool, DroppedFileWithoutReadableFactReportsItsWriteTime) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  spool.set_max_file_bytes(1);
  ASSERT_TRUE(spool.append(closed_many(0, 2), 777));
  // Still a valid line with a number and a "fact" value, but the fact has no type, so Line::read
  // succeeds and fact() gives nothing. The fallback is the written_ms kept in memory from append,
  // not the time of this overwrite.
  test_support::write_file(spool.segments().front().path, "{\"seq\":1,\"fact\":{\"v\":1}}\n");
  auto dropped = spool.drop_oldest().value();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->from_ms, 777);
  EXPECT_EQ(dropped->to_ms, 777);
}

TEST(Spool, MissingDescriptionIsRebuiltAndNoLineIsDeleted) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  spool.set_max_file_bytes(1);
  ASSERT_TRUE(spool.append(closed_many(0, 3), 2));
  const std::string old_id = spool.spool_id();
  // The second pass damages the meta.json that the first pass rebuilt. Cut-off JSON does not
  // parse, so open treats it just like a missing file.
  for (const std::string damage : {"gone", "garbage"}) {
    SCOPED_TRACE(damage);
    if (damage == "gone") {
      fs::remove(dir / "spool" / "meta.json");
    } else {
      test_support::write_file(dir / "spool" / "meta.json", "{\"spool_id\":");
    }
    Spool again = reopen(dir / "spool");
    EXPECT_NE(again.spool_id(), old_id);  // consumers read it again from its start
    EXPECT_EQ(again.segments().size(), 3u);
    EXPECT_EQ(again.next_seq(), 4u);
    auto meta = decode_meta(test_support::read_text(dir / "spool" / "meta.json"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->spool_id, again.spool_id());
    // Rebuilding takes the highest remaining segment as the newest.
    EXPECT_EQ(meta->newest_first, 3u);
  }
}

TEST(Spool, NoSpoolWithoutDescriptionOrSegments) {
  test_support::TempDir dir;
  // The folder does not exist yet, which is no error, just no spool.
  EXPECT_FALSE(Spool::open(dir / "spool").value());
  test_support::write_file(dir / "spool" / "other.txt", "x");
  EXPECT_FALSE(Spool::open(dir / "spool").value());
  // other.txt does not parse as a segment name, so open finds neither description nor segments and
  // removes the folder with everything in it.
  EXPECT_FALSE(fs::exists(dir / "spool"));
}

TEST(Spool, SegmentWithoutANumberedLineIsReportedLost) {
  test_support::TempDir dir;
  auto spool = Spool::create(dir / "spool", 1).value();
  spool.set_max_file_bytes(1);
  ASSERT_TRUE(spool.append(closed_many(0, 2), 2));
  // The blank line is skipped, and neither of the other two yields a number: one is not JSON, the
  // other has "seq" as a string.
  test_support::write_file(dir / "spool" / segment_name(1), "not json\n\n{\"seq\":\"1\"}\n");
  Spool again = reopen(dir / "spool");
  ASSERT_EQ(again.lost().size(), 1u);
  EXPECT_EQ(again.lost()[0].seq_from, 1u);
  // The range is worked out from the file name and the line count, 1 + 2 - 1, as the lines
  // themselves give no numbers.
  EXPECT_EQ(again.lost()[0].seq_to, 2u);  // two complete non-empty lines
  EXPECT_FALSE(fs::exists(dir / "spool" / segment_name(1)));
  EXPECT_EQ(again.segments().size(), 1u);
  // Segment 2 was found and ends at 2, so numbering continues at 3 without a jump.
  EXPECT_EQ(again.next_seq(), 3u);
}

TEST(SpoolLine, SeqOfAndSegmentNames) {
  struct SeqCase {
    std::string line;
    std::optional<uint64_t> seq;
  };
  // Unknown members and a trailing blank are accepted; a repeated "seq", a negative or fractional
  // number, a value one past the 64-bit maximum, unfinished JSON and a second object are not.
  for (const auto& c : std::vector<SeqCase>{
           {R"({"seq":5,"fact":{}})", 5},
           {R"({"x":[1,{"y":null}],"seq":18446744073709551615} )", UINT64_MAX},
           {R"({"seq":5,"seq":5})", std::nullopt},
           {R"({"seq":-1})", std::nullopt},
           {R"({"seq":1.0})", std::nullopt},
           {R"({"seq":18446744073709551616})", std::nullopt},
           {R"({"seq":5,"fact":{)", std::nullopt},
           {R"({"seq":5} {})", std::nullopt},
           {R"([5])", std::nullopt},
       }) {
    EXPECT_EQ(seq_of(c.line), c.seq) << c.line;
  }
  struct NameCase {
    std::string name;
    std::optional<uint64_t> number;
  };
  // "+.jsonl" has nothing left once the plus is stripped. A name such as "+7.jsonl" parses
  // although segment_name never writes it, which is why Spool::open looks the number up again
  // under its twenty-digit name.
  for (const auto& c : std::vector<NameCase>{{"00000000000000000001.jsonl", 1},
                                             {"+7.jsonl", 7},
                                             {"18446744073709551615.jsonl", UINT64_MAX},
                                             {"18446744073709551616.jsonl", std::nullopt},
                                             {".jsonl", std::nullopt},
                                             {"+.jsonl", std::nullopt},
                                             {"-1.jsonl", std::nullopt},
                                             {"1.json", std::nullopt},
                                             {"meta.json", std::nullopt},
                                             {" 1.jsonl", std::nullopt}}) {
    EXPECT_EQ(parse_segment_name(c.name), c.number) << c.name;
  }
  EXPECT_EQ(segment_name(1), "00000000000000000001.jsonl");
}

TEST(SpoolLine, FactTextKeptByteForByte) {
  // The blank after "v": would vanish if the fact were parsed and written out compactly, so the
  // comparison below proves the text is handed on as stored.
  const std::string text = R"({"v": 1, "type":"peer_closed","peer_id":"p","at_ms":2})";
  auto line = Line::read(R"({"seq":3,"fact":)" + text + "}");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->fact_text.text, text);
  auto fact = line->fact();
  ASSERT_TRUE(fact);
  EXPECT_EQ(*fact, facts::Fact(facts::PeerClosed{"p", 2, std::nullopt}));
  EXPECT_FALSE(Line::read(R"({"seq":3})"));
  EXPECT_FALSE(Line::read(R"({"seq":3,"fact":1,"fact":2})"));
  // Reading the line checks only that the fact is JSON; whether it makes sense as a fact shows up
  // later, in fact().
  auto bad_fact = Line::read(R"({"seq":3,"fact":{"v":1}})");
  ASSERT_TRUE(bad_fact);
  EXPECT_FALSE(bad_fact->fact());
}

}  // namespace
}  // namespace usage_stats::spool
