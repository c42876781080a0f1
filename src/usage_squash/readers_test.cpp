/*
 * Exercises the readers with small hand-made git outputs, and is_branch_name with good and bad
 * names. The helpers `header` and `file_diff` build one commit header or one file's diff, which
 * tests join, alter or break to see which differences matter. For the log readers a broken piece
 * is added to or put in place of good output, and the expected answer is no value at all.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "usage_squash/squash.h"

namespace usage_squash {
namespace {

const std::string kA(40, 'a');
const std::string kB(40, 'b');
// Upper case and 64 long, so it covers the second length and the other letter case at once.
const std::string kC(64, 'C');

TEST(SquashReaders, ObjectIds) {
  EXPECT_TRUE(is_oid(kA));
  EXPECT_TRUE(is_oid(kC));
  // Mixes digits with both letter cases within 40 characters.
  EXPECT_TRUE(is_oid("0123456789abcdefABCDEF0123456789abcdef01"));
  EXPECT_FALSE(is_oid(std::string(39, 'a')));
  EXPECT_FALSE(is_oid(std::string(41, 'a')));
  EXPECT_FALSE(is_oid(std::string(39, 'a') + "g"));
  EXPECT_FALSE(is_oid(""));
}

TEST(SquashReaders, Seconds) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // The two 64-bit limits stand next to 9223372036854775808, which is refused without a minus sign
  // although the same digits are accepted with one.
  const Case cases[] = {
      {"0", 0},
      {"+17", 17},
      {"-17", -17},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_seconds(c.text), c.value) << c.text;
}

TEST(SquashReaders, UnquotesPathsAsGitQuotesThem) {
  struct Case {
    std::string quoted;
    std::optional<std::string> plain;
  };
  // The C++ literals add their own layer of escaping: "\"a\\tb\"" is the quoted text "a\tb" with a
  // backslash and a t, which must become a real tab. A lone or unclosed quote means the text is
  // not quoted and returns unchanged.
  const Case cases[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"\"", "\""},
      {"\"open", "\"open"},
      {"\"a\\tb\"", "a\tb"},
      {"\"q\\\"\\\\\"", "q\"\\"},
      {"\"\\a\\b\\f\\n\\r\\v\"", "\a\b\f\n\r\v"},
      {"\"caf\\303\\251\"", "caf\xc3\xa9"},
      {"\"bad\\x41\"", std::nullopt},
      {"\"end\\\"", std::nullopt},
      {"\"\\400\"", std::nullopt},
      {"\"\\377\"", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(unquote_path(c.quoted), c.plain) << c.quoted;
}

std::string header(const std::string& commit, const std::string& parent, const std::string& tree,
                   const std::string& committed, const std::string& authored) {
  // Each NUL is added as a char because a string literal holding one would end there when
  // converted. No newline follows the name, so the caller chooses the line ending.
  return std::string("\x01") + commit + '\0' + parent + '\0' + tree + '\0' + committed + '\0' + authored + '\0' +
         "a@example.invalid" + '\0' + "A U Thor";
}

TEST(SquashReaders, CandidateLog) {
  // The first commit has blank lines, unsorted paths and a repeat; the second ends its header with
  // \r\n and has a quoted path that must stay quoted.
  const std::string out = header(kA, kB, kC, "200", "+100") + "\n\nz.txt\na.txt\nz.txt\n" +
                          header(kB, kA, kA, "-5", "0") + "\r\n\n\"t\\tab\"\n";
  const auto read = read_candidates(out);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (Candidate{kA, kB, kC, 200, 100, "a@example.invalid", "A U Thor", {"a.txt", "z.txt"}}));
  EXPECT_EQ((*read)[1].committed_at, -5);
  EXPECT_EQ((*read)[1].paths, PathSet{"\"t\\tab\""});
  EXPECT_EQ(read_candidates(""), std::vector<Candidate>{});

  // One broken piece spoils the whole answer.
  const std::string six = std::string("\x01") + kA + '\0' + kB + '\0' + kC + '\0' + "1" + '\0' + "2" + '\0' + "e";
  EXPECT_FALSE(read_candidates(out + six));
  EXPECT_FALSE(read_candidates(header(kA, kB, kC, "2x0", "1")));
  EXPECT_FALSE(read_candidates(header(kA, kA + " " + kB, kC, "1", "1")));  // two parents
}

TEST(SquashReaders, LayerLog) {
  // The literals are cut after \x1f because a hex escape takes in every hex digit that follows:
  // "\x1fa" would be one oversized escape. Of the two cherry-pick lines only the first counts, as
  // "abc" is shorter than seven digits.
  const std::string one = kA + "\x1f" + "Ann\x1f" + "ann@x\x1f" + "10\x1f" + "20\x1f" +
                          "Subject\n\n(cherry picked from commit ABCDEF1)\n  (cherry picked from commit abc)\n";
  // Starts with a newline, which must be trimmed from the id, and has a \x1f in the message, which
  // must not count as a sixth field.
  const std::string two = "\n" + kB + "\x1f" + "Bob\x1f" + "bob@x\x1f" + "11\x1f" + "21\x1f" + "body \x1f with unit";
  const auto read = read_layer_log(one + '\0' + two + '\0');
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (LayerCommit{kA, "Ann", "ann@x", 10, 20, {"abcdef1"}}));
  EXPECT_EQ((*read)[1].commit, kB);
  EXPECT_TRUE((*read)[1].picked_from.empty());

  // The second record has only two separators, so the good first record is lost with it.
  EXPECT_FALSE(read_layer_log(one + '\0' + kB + "\x1f" + "only\x1f" + "three"));
  EXPECT_FALSE(read_layer_log(std::string(39, 'a') + "\x1fN\x1f" + "e\x1f" + "1\x1f" + "2\x1fm"));
  EXPECT_FALSE(read_layer_log(kA + "\x1fN\x1f" + "e\x1f" + "one\x1f" + "2\x1fm"));

  std::string many;
  // One record more than kLayerLogLimit, each valid on its own, so only the count can cause the
  // refusal.
  for (int i = 0; i < 2001; ++i) many += kA + "\x1fN\x1f" + "e\x1f" + "1\x1f" + "2\x1fm" + '\0';
  EXPECT_FALSE(read_layer_log(many));
}

TEST(SquashReaders, CherryPickLines) {
  EXPECT_EQ(picked_from("(cherry picked from commit 0123ABC)"), std::vector<std::string>{"0123abc"});
  EXPECT_EQ(picked_from("(cherry picked from commit abc)"), std::vector<std::string>{});
  EXPECT_EQ(picked_from("(cherry picked from commit 0123abz)"), std::vector<std::string>{});
  // The phrase must begin the trimmed line; a mention in running text gives no id.
  EXPECT_EQ(picked_from("see (cherry picked from commit 0123abc)"), std::vector<std::string>{});
  EXPECT_EQ(picked_from("x\n (cherry picked from commit  " + kA + " ) \ny"), std::vector<std::string>{kA});
}

std::string file_diff(const std::string& name, const std::string& hunk_header, const std::string& body,
                      const std::string& index = "index 1111111..2222222 100644") {
  // `body` must bring its own markers and final newline, since a second diff may be joined
  // directly after it.
  return "diff --git a/" + name + " b/" + name + "\n" + index + "\n--- a/" + name + "\n+++ b/" + name + "\n" +
         hunk_header + "\n" + body;
}

TEST(SquashReaders, PatchIdentityKeepsOnlyTheWork) {
  const std::string a = file_diff("a.txt", "@@ -1,3 +1,3 @@", " one\n-two\n+TWO\n three\n");
  const std::string b = file_diff("b.txt", "@@ -10,2 +10,3 @@", " ten\n+eleven\n twelve\n");
  const auto base = patch_identity(a + b);
  ASSERT_TRUE(base);
  // Moved hunks, another file order, other context lines and index lines.
  EXPECT_EQ(patch_identity(b + a), base);
  // Changes the hunk position, the index line and both context lines, but leaves "-two" and "+TWO"
  // alone.
  EXPECT_EQ(patch_identity(file_diff("a.txt", "@@ -40,3 +40,3 @@", " ONE\n-two\n+TWO\n x\n",
                                     "index 3333333..4444444 100644") +
                           b),
            base);
  EXPECT_EQ(patch_identity("preamble line\n" + a + b), base);
  // Another change, a mode change and a "\" line are the work.
  EXPECT_NE(patch_identity(file_diff("a.txt", "@@ -1,3 +1,3 @@", " one\n-two\n+Two\n three\n") + b), base);
  // Replaces the first line of `a` with the same line plus two mode lines, so the mode change is
  // the sole difference.
  const std::string moded = "diff --git a/a.txt b/a.txt\nold mode 100644\nnew mode 100755\n" +
                            a.substr(a.find('\n') + 1);
  EXPECT_NE(patch_identity(moded + b), base);
  // The added line falls into the hunk of b.txt, the last section.
  EXPECT_NE(patch_identity(a + b + "\\ No newline at end of file\n"), base);
  // Binary patches are kept whole.
  const std::string bin = "diff --git a/p.bin b/p.bin\nindex 1..2 100644\nGIT binary patch\nliteral 3\nKcmZ?d\n\n";
  // The second diff also lacks the index line, but that line is ignored before the binary marker,
  // so the data line alone makes the identities differ.
  EXPECT_NE(patch_identity(bin), patch_identity("diff --git a/p.bin b/p.bin\nGIT binary patch\nliteral 3\nKcmZ?e\n\n"));
  EXPECT_EQ(patch_identity(""), std::nullopt);
  EXPECT_EQ(patch_identity("no sections at all\n"), std::nullopt);
}

// The digest's framing (sections sorted, each after its length as 64-bit
// little-endian), pinned against an independent computation.
TEST(SquashReaders, PatchIdentityDigest) {
  // y is listed before x so that the sort matters. The x section shrinks to its "diff --git" line
  // and "+1", 19 + 3 = 22 bytes; y also keeps its mode line, 19 + 21 + 3 = 43 bytes.
  const std::string diff =
      "diff --git a/y b/y\nnew file mode 100644\nindex 0000000..1\n--- /dev/null\n+++ b/y\n@@ -0,0 +1 @@\n+2\n"
      "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -0,0 +1 @@\n+1\n";
  const auto id = patch_identity(diff);
  ASSERT_TRUE(id);
  std::string hex;
  for (const std::uint8_t byte : *id) hex += fmt::format("{:02x}", byte);
  EXPECT_EQ(hex, "7e1cae81e76b64763441c663a46b8a31fc24bce9b23ce8bf5c9229fda29f44be");
}

TEST(SquashReaders, SmallTexts) {
  EXPECT_EQ(alternates_value("/srv/repo/.git/objects"), "/srv/repo/.git/objects");
  // The colon triggers the quoting, and only then are the backslash and the inner quote escaped.
  EXPECT_EQ(alternates_value("/srv/a:b\\c\"d/objects"), "\"/srv/a:b\\\\c\\\"d/objects\"");
  EXPECT_EQ(command_name({"-c", "a=b", "-c", "c=d", "log", "x"}), "log");
  // Both arguments belong to the pair, which leaves no subcommand.
  EXPECT_EQ(command_name({"-c", "a=b"}), "");
  EXPECT_EQ(command_name({}), "");
  // "b\r" and "b" become one entry once the carriage return is removed.
  EXPECT_EQ(read_paths("b\r\na\n\nb\n"), (PathSet{"a", "b"}));
  EXPECT_TRUE(is_branch_name("korvale/fix-login-0a1b2c3d"));
  EXPECT_TRUE(is_branch_name("main"));
  for (const char* bad : {"", "-x", "--all", "a..b", "a b", "a~1", "a^", "a:b", "a?", "a*", "a[", "a\\b", "/a", "a/",
                          "a//b", "a.", ".a", "a/.b", "a.lock", "a/b.lock/c", "@", "a@{1}", "a\x01"}) {
    EXPECT_FALSE(is_branch_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace usage_squash
