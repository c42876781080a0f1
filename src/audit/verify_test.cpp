/*
 * Builds short audit logs from real records, damages their text in known ways, and checks what the
 * reading functions make of them. chain() makes linked records and text_of() joins their lines, so
 * a test can alter a written line while the rest of the log stays as it was. The expected breaks
 * rest on that numbering: index i holds seq i + 1 and stands on line i + 1 until a record is
 * removed or moved. Two broader tests follow the hand-written cases: one changes each byte in
 * turn, the other feeds in noise.
 */
#include "audit/verify.h"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audit/record.h"

namespace audit {
namespace {

// Each record takes the hash of the one before as its `prev`, the first kZeroHash. Time and host
// follow i, so record 5 has 1700000000005 and "h5", which the damage cases search for.
std::vector<Record> chain(int count) {
  std::vector<Record> records;
  std::string prev(kZeroHash);
  for (int i = 1; i <= count; ++i) {
    records.push_back(make_record(i, 1700000000000 + i, Action::remote_host_opened(fmt::format("h{}", i)), prev));
    prev = records.back().hash;
  }
  return records;
}

std::string text_of(const std::vector<Record>& records) {
  std::string text;
  for (const auto& r : records) text += r.line + "\n";
  return text;
}

TEST(Record, HashIsSha256OfTheLineBeforeTheHashMember) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const Record r = make_record(1, 1700000000123, Action::signed_in(), kZeroHash);
  // The hash covers the line up to the comma before "hash", closed with "}" to be an object again:
  // body + "}" is hashed, while the written line carries on from body. Member order and spacing
  // are thus part of the format.
  const std::string body = std::string(R"({"seq":1,"time_ms":1700000000123,"action":{"kind":"signed_in"},"prev":")") +
                           std::string(kZeroHash) + "\"";
  EXPECT_EQ(r.hash, sha256_hex(body + "}"));
  EXPECT_EQ(r.line, body + ",\"hash\":\"" + r.hash + "\"}");
  EXPECT_TRUE(hash_matches(r.line, r.hash));

  auto link = read_link(r.line);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->seq, 1u);
  EXPECT_EQ(link->prev, kZeroHash);
  EXPECT_EQ(link->hash, r.hash);
}

TEST(Verify, ASoundChainCountsItsRecords) {
  EXPECT_EQ(verify(""), 0u);
  EXPECT_EQ(verify(text_of(chain(1))), 1u);
  EXPECT_EQ(verify(text_of(chain(20))), 20u);
  // Blank lines are not records, and a line still being written is left out.
  const auto records = chain(3);
  EXPECT_EQ(verify(records[0].line + "\n\n" + records[1].line + "\n" + records[2].line), 2u);
  EXPECT_EQ(verify(text_of(records) + "{\"seq\":4,\"ti"), 3u);
}

struct BreakCase {
  const char* name;
  std::function<std::string(std::vector<Record>&)> damage;  // gives the damaged text
  Broken expected;
};

// `from` must occur in `text`: otherwise find() gives npos and replace() throws std::out_of_range.
// Just the first match changes.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
}

TEST(Verify, ReportsTheFirstBreak) {
  const std::vector<BreakCase> cases{
      {"action changed",
       [](auto& r) {
         replace_once(r[11].line, "\"h12\"", "\"h13\"");
         return text_of(r);
       },
       {12, "record 12 has the wrong hash"}},
      {"time changed",
       [](auto& r) {
         replace_once(r[4].line, "1700000000005", "1700000000006");
         return text_of(r);
       },
       {5, "record 5 has the wrong hash"}},
      {"member added after the hash",
       [](auto& r) {
         r[2].line.insert(r[2].line.size() - 1, ",\"x\":1");
         return text_of(r);
       },
       {3, "record 3 has the wrong hash"}},
      {"record removed",
       [](auto& r) {
         r.erase(r.begin() + 7);
         return text_of(r);
       },
       {8, "record 9 does not follow record 7"}},
      {"records swapped",
       [](auto& r) {
         std::swap(r[3], r[4]);
         return text_of(r);
       },
       {4, "record 5 does not follow record 3"}},
      {"record rewritten with a fresh hash",
       [](auto& r) {
         // The new record 6 has the right seq, `prev` and hash, so it passes. Record 7 still holds
         // the old hash as its `prev`, so the break shows one record later, though the seqs run
         // on.
         r[5] = make_record(6, 1, Action::signed_out(), r[4].hash);
         return text_of(r);
       },
       {7, "record 7 does not follow record 6"}},
      {"first records cut off",
       [](auto& r) {
         r.erase(r.begin(), r.begin() + 2);
         return text_of(r);
       },
       {1, "record 3 does not start the log"}},
      {"not json",
       [](auto& r) {
         r[3].line = "hello";
         return text_of(r);
       },
       {4, "line 4 is not a record"}},
      {"json but no seq",
       [](auto& r) {
         r[0].line = R"({"time_ms":1})";
         return text_of(r);
       },
       {1, "line 1 is not a record"}},
      {"negative seq",
       [](auto& r) {
         replace_once(r[1].line, "\"seq\":2", "\"seq\":-2");
         return text_of(r);
       },
       {2, "line 2 is not a record"}},
      {"line numbers count blank lines",
       [](auto& r) { return r[0].line + "\n\n\n" + "[]\n"; },
       {4, "line 4 is not a record"}},
  };
  for (const auto& c : cases) {
    auto records = chain(15);
    const std::string text = c.damage(records);
    auto result = verify(text);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << result.error().message;
  }
}

TEST(Verify, EveryChangedByteIsFound) {
  const std::string sound = text_of(chain(3));
  // The final "\n" is left alone: without it the last line is one still
  // being written, which is rightly not counted.
  for (size_t i = 0; i + 1 < sound.size(); ++i) {
    // No delta is zero, so the byte does change. 0x20 flips the case of an ASCII letter: a hash
    // digit 'a' turned into 'A' must be found too.
    for (unsigned char delta : {1, 0x20, 0x80}) {
      std::string damaged = sound;
      damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ delta);
      EXPECT_FALSE(verify(damaged).has_value()) << "byte " << i << " xor " << int(delta);
    }
  }
}

TEST(Verify, ArbitraryBytesNeverCrash) {
  // A xorshift generator. The fixed start repeats the same inputs on each run, and it must not be
  // zero, which would stay zero.
  uint64_t state = 0x9e3779b97f4a7c15;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::string sound = text_of(chain(4));
  static constexpr char kAlphabet[] = "{}[]\":,0123456789-.eE\n seqhashprevtrue\x00\xff\xc3";
  // The length is passed because "\x00" stands inside the alphabet and would end a plain C string;
  // - 1 drops just the closing NUL.
  const std::string alphabet(kAlphabet, sizeof(kAlphabet) - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text = round % 2 == 0 ? sound.substr(0, next() % sound.size()) : std::string();
    const size_t extra = next() % 64;
    for (size_t i = 0; i < extra; ++i) text += alphabet[next() % alphabet.size()];
    (void)verify(text);
    (void)last_seq(text);
    (void)read_link(text);
  }
}

TEST(LastSeq, IsTheLastLineWithAnIntegerSeq) {
  const struct {
    std::string text;
    uint64_t expected;
  } cases[] = {
      {"", 0},
      {"garbage\n", 0},
      {"{\"seq\":3}\n{\"seq\":4}\n", 4},
      {"{\"seq\":3}\n{\"seq\":4}\n\n", 4},
      {"{\"seq\":3}\n{\"seq\":4}\n{\"se", 4},
      {"{\"seq\":3}\n{\"seq\":-1}\n", 3},
      {"{\"seq\":3}\n{\"seq\":1.5}\n", 3},
      {"{\"seq\":3}\n[{\"seq\":9}]\n", 3},
      {"{\"seq\":3}\n{\"seq\":5}", 5},
  };
  // An unterminated last line counts here if it reads as an object, giving 5, where verify() would
  // leave it out.
  for (const auto& c : cases) EXPECT_EQ(last_seq(c.text), c.expected) << c.text;
  EXPECT_EQ(last_seq(text_of(chain(6))), 6u);
}

}  // namespace
}  // namespace audit
