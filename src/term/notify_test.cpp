/*
 * Checks which notifications come out of raw terminal bytes. The table covers whole sequences
 * given in one call, with a new scanner for each row. The later tests keep one scanner over
 * several calls, because they are about what it carries from call to call: an unfinished sequence,
 * or one that has grown too long.
 */
#include "term/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term::notify {
namespace {

using Notes = std::vector<Notification>;

Notification body(std::string text) { return Notification{std::move(text), std::nullopt}; }
// Takes the title first, in reading order, while the struct holds the body first.
Notification titled(std::string title, std::string text) { return Notification{std::move(text), std::move(title)}; }

TEST(NotifyScannerTest, Sequences) {
  struct Case {
    const char* name;
    std::string input;
    Notes expected;
  };
  // An empty list means that the sequence is swallowed without a notification. Some literals are
  // split after a hex escape, since a following letter such as the "c" after \x7f would be read as
  // one more hex digit.
  const Case cases[] = {
      {"osc 9 with bel", "\x1b]9;Build finished\x07", {body("Build finished")}},
      {"osc 9 with st", "\x1b]9;Build finished\x1b\\", {body("Build finished")}},
      {"osc 9 keeps later semicolons", "\x1b]9;a;b\x07", {body("a;b")}},
      {"progress report", "\x1b]9;4;1;50\x07", {}},
      {"numeric sub-command alone", "\x1b]9;12\x07", {}},
      {"blank osc 9", "\x1b]9;   \x07", {}},
      {"osc 99 title", "\x1b]99;i=1:p=title;Done\x07", {titled("Done", "")}},
      {"osc 99 body", "\x1b]99;i=1;Done\x07", {body("Done")}},
      {"osc 99 without metadata separator", "\x1b]99;Done\x07", {}},
      {"osc 777 title and body", "\x1b]777;notify;Agent;needs input ; now\x07", {titled("Agent", "needs input ; now")}},
      {"osc 777 body only", "\x1b]777;notify; ;body\x07", {body("body")}},
      {"osc 777 title only", "\x1b]777;notify;Title\x07", {titled("Title", "")}},
      {"osc 777 blank", "\x1b]777;notify;;\x07", {}},
      {"osc 777 other verb", "\x1b]777;other;x;y\x07", {}},
      {"cancelled",
       "\x1b]9;text\x18"
       "more",
       {}},
      {"substituted", "\x1b]9;text\x1a", {}},
      {"window title", "\x1b]2;title\x07", {}},
      {"no code separator", "\x1b]9\x07", {}},
      {"controls removed",
       "\x1b]9;a\tb\x7f"
       "c\xc2\x85"
       "d\x07",
       {body("abcd")}},
      {"invalid utf-8 replaced", "\x1b]9;a\xff\x07", {body("a\xef\xbf\xbd")}},
      {"two in a row", "\x1b]9;one\x07text\x1b]9;two\x1b\\", {body("one"), body("two")}},
      {"esc esc still opens", "\x1b\x1b]9;x\x07", {body("x")}},
      {"esc ] restarts inside", "\x1b]9;lost\x1b]9;kept\x07", {body("kept")}},
      {"other escape abandons", "\x1b]9;lost\x1b[0m\x07", {}},
  };
  for (const Case& c : cases) {
    // A new scanner per row, so that a sequence left open or abandoned in one row cannot affect
    // the next.
    NotifyScanner scanner;
    EXPECT_EQ(scanner.scan(c.input), c.expected) << c.name;
  }
}

TEST(NotifyScannerTest, SequenceSplitAcrossCalls) {
  NotifyScanner scanner;
  // Nothing is reported until the terminator arrives; "9;He" waits in the scanner.
  EXPECT_TRUE(scanner.scan("\x1b]9;He").empty());
  EXPECT_EQ(scanner.scan("llo\x07"), Notes{body("Hello")});
  EXPECT_TRUE(scanner.scan("\x1b").empty());
  EXPECT_TRUE(scanner.scan("]9;x\x1b").empty());
  EXPECT_EQ(scanner.scan("\\"), Notes{body("x")});
}

TEST(NotifyScannerTest, OversizedSequenceIsDroppedAndScanningGoesOn) {
  NotifyScanner scanner;
  // With "9;" this makes 5002 bytes of text, over the limit of 4096. The BEL must still be
  // recognised, or the following sequence would be taken for part of this one.
  const std::string big = "\x1b]9;" + std::string(5000, 'x') + "\x07";
  EXPECT_TRUE(scanner.scan(big).empty());
  EXPECT_EQ(scanner.scan("\x1b]9;next\x07"), Notes{body("next")});

  // The limit also holds when the long sequence arrives in pieces.
  EXPECT_TRUE(scanner.scan("\x1b]9;" + std::string(3000, 'y')).empty());
  // Each piece is under the limit, but together they hold 6002 bytes. The scanner must therefore
  // measure what it has gathered so far, not the size of one chunk.
  EXPECT_TRUE(scanner.scan(std::string(3000, 'y') + "\x07").empty());
  // The overflow mark must not outlive its sequence.
  EXPECT_EQ(scanner.scan("\x1b]9;after\x07"), Notes{body("after")});
}

}  // namespace
}  // namespace term::notify
