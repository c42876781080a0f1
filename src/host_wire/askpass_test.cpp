/*
 * Pins the askpass line format from both ends: exact encoded text, lenient and rejected input, and
 * values that must survive a round trip. The last test covers how reasons are shortened and
 * cleaned.
 */
#include "host_wire/askpass.h"

#include <gtest/gtest.h>

namespace host_wire::askpass {
namespace {

TEST(AskpassLines, EscapingRoundTrips) {
  EXPECT_EQ(escape("a\tb\\c\nd\re"), "a\\tb\\\\c\\nde");
  EXPECT_EQ(unescape(escape("tab\tback\\slash\nline\rcr")), "tab\tback\\slash\nlinecr");
  // \r is no escape of its own, so it gives a plain "r".
  EXPECT_EQ(unescape("a\\rb\\"), "arb\\");
  EXPECT_EQ(Reply::parse(Reply{Reply::Secret{"p\tw\\d\n"}}.encode()), (Reply{Reply::Secret{"p\tw\\d\n"}}));
  EXPECT_EQ(Reply{Reply::Secret{""}}.encode(), "secret\t\n");
  EXPECT_EQ(Reply::parse("secret\t\n"), (Reply{Reply::Secret{""}}));
}

TEST(AskpassLines, ReadingReplies) {
  // The line end is optional, but words must match exactly: a trailing space or a capital letter
  // gives Cancel.
  const std::pair<std::string, Reply> cases[] = {
      {"ack\r\n", Reply{Reply::Ack{}}},
      {"ack \n", Reply{Reply::Cancel{}}},
      {"confirm\tyes\n", Reply{Reply::Confirm{true}}},
      {"confirm\tno", Reply{Reply::Confirm{false}}},
      {"confirm\tYes\n", Reply{Reply::Cancel{}}},
      {"cancel\n", Reply{Reply::Cancel{}}},
      {"", Reply{Reply::Cancel{}}},
      {"secret\ta\tb\n", Reply{Reply::Secret{"a\tb"}}},
      {"other\tx\n", Reply{Reply::Cancel{}}},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(Reply::parse(line), reply) << line;
  EXPECT_EQ(Reply{Reply::Confirm{true}}.encode(), "confirm\tyes\n");
  EXPECT_EQ(Reply{Reply::Cancel{}}.encode(), "cancel\n");
  EXPECT_EQ(Reply{Reply::Ack{}}.encode(), "ack\n");
}

TEST(AskpassLines, ReadingRequests) {
  // The tab after the kind makes an empty third field; without it there are two fields and no
  // request.
  EXPECT_EQ(parse_request("tok\tsecret\t\n"), (AskRequest{"tok", AskKind::Secret, "", "", ""}));
  EXPECT_FALSE(parse_request("tok\tsecret\n"));
  EXPECT_FALSE(parse_request("tok\tSECRET\tp\n"));
  // The escaped tab stays inside the token, while the raw one in the fifth field becomes a space.
  EXPECT_EQ(parse_request("t\\tk\tconfirm\tOK\\?\tc1\tsome\treason\r\n"),
            (AskRequest{"t\tk", AskKind::Confirm, "OK?", "c1", "some reason"}));
  const std::string line = encode_ask("tok", AskKind::Notice, "Host key\nchanged", "", "why");
  EXPECT_EQ(line, "tok\tnotice\tHost key\\nchanged\t\twhy\n");
  EXPECT_EQ(parse_request(line), (AskRequest{"tok", AskKind::Notice, "Host key\nchanged", "", "why"}));
}

TEST(AskpassLines, ReasonsBecomeOneShortLine) {
  EXPECT_EQ(reason_text("  two words\n\tand two  "), "two words and two");
  EXPECT_EQ(reason_text("safe \u202egnp.exe"), "safe gnp.exe");
  // The two wide spaces split words; U+200B vanishes, joining c and d.
  EXPECT_EQ(reason_text("a\u00a0b\u3000c\u200bd"), "a b cd");
  const std::string letters200(200, 'x');
  EXPECT_EQ(reason_text(letters200), std::string(159, 'x') + "\u2026");
  const std::string letters160(160, 'y');
  EXPECT_EQ(reason_text(letters160), letters160);
  // Two-byte characters show that the limit counts characters, not bytes.
  std::string wide;
  for (int k = 0; k < 170; ++k) wide += "\u00e9";
  std::string cut;
  for (int k = 0; k < 159; ++k) cut += "\u00e9";
  EXPECT_EQ(reason_text(wide), cut + "\u2026");
  // Stray bytes on both sides of a dropped character stay apart: a reason
  // read again reads the same.
  const std::string once = reason_text("a\xe2\x80\u200b\xa9" "b");
  // Without the replacement, E2 80 and A9 would meet as U+2029, a paragraph separator.
  EXPECT_EQ(once, "a\ufffd\ufffdb");
  EXPECT_EQ(reason_text(once), once);
}

}  // namespace
}  // namespace host_wire::askpass
