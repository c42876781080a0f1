/*
 * Drives a TerminalModel through its public calls only: bytes go in through advance, and the tests
 * check the effects it returns, the modes, and the screen as text or snapshot. Effects belong to
 * the call that completed them, so several tests cut a sequence between two calls to pin down
 * which one reports it. Others check that output held by a synchronized update stays invisible
 * until the update ends or times out.
 */
#include "term/terminal_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "term/snapshot.h"

namespace term {
namespace {

// The default size matters to callers: the text area reply "8;5;20" is these rows and columns.
TerminalModel make(std::uint16_t cols = 20, std::uint16_t rows = 5, std::size_t scrollback = 100) {
  return TerminalModel::with_scrollback(cols, rows, scrollback);
}

TEST(TerminalModelTest, ZeroSizesCountAsOne) {
  auto model = make(0, 0, 0);
  EXPECT_EQ(model.columns(), 1);
  EXPECT_EQ(model.screen_lines(), 1);
  model.resize(0, 5);
  EXPECT_EQ(model.columns(), 1);
  EXPECT_EQ(model.screen_lines(), 5);
  // With a single column each letter wraps onto its own row, and the two empty rows below are
  // dropped from the text.
  model.advance("abc");
  EXPECT_EQ(model.screen_text(), "a\nb\nc");
}

// Replies count from 1: after "ab", a new line and "cd" the cursor is at row 1, column 2 counted
// from 0, reported as "2;3". An empty expected reply means the query must stay unanswered.
TEST(TerminalModelTest, RepliesToStatusQueries) {
  struct Case {
    const char* name;
    std::string input;
    std::string reply;
  };
  const Case cases[] = {
      {"cursor position", "ab\r\ncd\x1b[6n", "\x1b[2;3R"},
      {"device status", "\x1b[5n", "\x1b[0n"},
      {"primary attributes", "\x1b[c", "\x1b[?1;2c"},
      {"text area size", "\x1b[18t", "\x1b[8;5;20t"},
      {"bracketed paste mode", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"synchronized update mode", "\x1b[?2026$p", "\x1b[?2026;2$y"},
      {"two queries in order", "\x1b[6n\x1b[5n", "\x1b[1;1R\x1b[0n"},
      {"pixel size is not answered", "\x1b[14t", ""},
      {"clipboard query is not answered", "\x1b]52;c;?\x07", ""},
      {"colour query is not answered", "\x1b]11;?\x07", ""},
  };
  for (const Case& c : cases) {
    auto model = make();
    EXPECT_EQ(model.advance(c.input).reply, c.reply) << c.name;
  }
}

// advance swaps the collected effects for empty ones, so a reply must not show up again in the
// next call's result.
TEST(TerminalModelTest, ReplyTakenOncePerAdvance) {
  auto model = make();
  EXPECT_EQ(model.advance("\x1b[6n").reply, "\x1b[1;1R");
  EXPECT_EQ(model.advance("x").reply, "");
}

TEST(TerminalModelTest, TitleBellAndClipboard) {
  auto model = make();
  auto fx = model.advance("\x1b]0;first\x07text\x1b]2;second\x1b\\\x07more\x07");
  EXPECT_EQ(fx.title, "second");
  EXPECT_TRUE(fx.bell);
  EXPECT_FALSE(fx.clipboard);

  // Both selections, c and p, fill the same field, and the later write in a chunk wins.
  fx = model.advance("\x1b]52;c;aGVsbG8gd29ybGQ=\x07\x1b]52;p;c2Vjb25k\x07");
  EXPECT_EQ(fx.clipboard, "second");
  EXPECT_FALSE(fx.title);
  // The BELs in this input only end their OSC strings, so they must not count as a bell.
  EXPECT_FALSE(fx.bell);

  // Invalid base64 and non-text data are ignored.
  EXPECT_FALSE(model.advance("\x1b]52;c;!!!\x07").clipboard);
  EXPECT_FALSE(model.advance("\x1b]52;c;/w==\x07").clipboard);
}

TEST(TerminalModelTest, LongTitleIsKeptWhole) {
  auto model = make();
  const std::string title(300, 't');
  EXPECT_EQ(model.advance("\x1b]2;" + title + "\x07").title, title);
}

// The terminator itself is cut between ESC and backslash. The title may appear only once the
// backslash arrives, and the backslash must not be printed.
TEST(TerminalModelTest, TitleSplitAcrossChunks) {
  auto model = make();
  EXPECT_FALSE(model.advance("\x1b]2;hel").title);
  EXPECT_FALSE(model.advance("lo\x1b").title);
  EXPECT_EQ(model.advance("\\after").title, "hello");
  EXPECT_EQ(model.screen_text(), "after");
}

TEST(TerminalModelTest, TitleStack) {
  auto model = make();
  model.advance("\x1b]2;one\x07\x1b[22;0t\x1b]2;two\x07");
  // Popping reports the restored title as a new title effect; "two" was already taken by the call
  // before.
  EXPECT_EQ(model.advance("\x1b[23;0t").title, "one");
  EXPECT_FALSE(model.advance("\x1b[23;0t").title);  // empty stack
}

TEST(TerminalModelTest, StringsNeverReachTheScreen) {
  auto model = make();
  // The literal is split after each \x07 that precedes c or e because a hex escape takes in every
  // hex digit that follows it.
  model.advance(
      "a\x1b_Gf=100;AAAA\x1b\\b\x1b^private\x07"
      "c\x1bXsos\x1b\\d\x1b]777;notify;x;y\x07"
      "e");
  EXPECT_EQ(model.screen_text(), "abcde");
}

// The ESC that starts the colour sequence ends the unfinished title, whose text must not reach the
// screen, and the colour still applies.
TEST(TerminalModelTest, AbandonedOscLetsTheNextSequenceThrough) {
  auto model = make();
  model.advance("\x1b]2;never\x1b[31mred");
  snapshot::Snapshot snap;
  model.snapshot(snap);
  ASSERT_EQ(snap.rows[0].size(), 1u);
  EXPECT_EQ(snap.rows[0][0].text, "red");
  EXPECT_EQ(snap.rows[0][0].fg, 0xF87171u);
}

TEST(TerminalModelTest, NotificationsComeWithTheChunk) {
  auto model = make();
  auto fx = model.advance("\x1b]9;Build finished\x07");
  ASSERT_EQ(fx.notifications.size(), 1u);
  EXPECT_EQ(fx.notifications[0].body, "Build finished");
  // The notification scanner keeps its own state between calls, so a body cut in two is reported
  // once, whole, by the call that ends it.
  EXPECT_TRUE(model.advance("\x1b]9;He").notifications.empty());
  fx = model.advance("llo\x07");
  ASSERT_EQ(fx.notifications.size(), 1u);
  EXPECT_EQ(fx.notifications[0].body, "Hello");
  EXPECT_EQ(model.screen_text(), "");
}

// Modes are compared as a whole, so a case also fails when an unrelated flag changes. The three
// mouse modes share one flag, and a soft reset clears the cursor and keypad modes but keeps
// bracketed paste.
TEST(TerminalModelTest, Modes) {
  struct Case {
    const char* name;
    std::string input;
    Modes expected;
  };
  const Case cases[] = {
      {"initial", "", Modes{}},
      {"application cursor", "\x1b[?1h", Modes{.app_cursor = true}},
      {"application cursor off", "\x1b[?1h\x1b[?1l", Modes{}},
      {"keypad", "\x1b=", Modes{.app_keypad = true}},
      {"keypad off", "\x1b=\x1b>", Modes{}},
      {"bracketed paste", "\x1b[?2004h", Modes{.bracketed_paste = true}},
      {"alternate screen", "\x1b[?1049h", Modes{.alt_screen = true}},
      {"alternate screen left", "\x1b[?1049h\x1b[?1049l", Modes{}},
      {"focus", "\x1b[?1004h", Modes{.focus_events = true}},
      {"click reports", "\x1b[?1000h", Modes{.mouse_reporting = true}},
      {"motion reports", "\x1b[?1002h", Modes{.mouse_reporting = true}},
      {"any motion", "\x1b[?1003h", Modes{.mouse_reporting = true}},
      {"reports off", "\x1b[?1003h\x1b[?1003l", Modes{}},
      {"sgr", "\x1b[?1006h", Modes{.sgr_mouse = true}},
      {"utf8", "\x1b[?1005h", Modes{.utf8_mouse = true}},
      {"several in one", "\x1b[?1;2004;1000;1006h",
       Modes{.app_cursor = true, .bracketed_paste = true, .mouse_reporting = true, .sgr_mouse = true}},
      {"mode after the first of several", "\x1b[?25;1049h", Modes{.alt_screen = true}},
      {"full reset",
       "\x1b[?1;2004;1000h\x1b=\x1b[?1049h\x1b"
       "c",
       Modes{}},
      {"soft reset", "\x1b[?1h\x1b=\x1b[?2004h\x1b[!p", Modes{.bracketed_paste = true}},
  };
  for (const Case& c : cases) {
    auto model = make();
    model.advance(c.input);
    EXPECT_EQ(model.modes(), c.expected) << c.name;
  }
}

TEST(TerminalModelTest, SplitEscapeOnChunkBoundary) {
  auto model = make();
  model.advance("a\x1b");
  model.advance("[?1hb\x1b");
  model.advance(
      "]2;t\x07"
      "c");
  EXPECT_TRUE(model.modes().app_cursor);
  EXPECT_EQ(model.screen_text(), "abc");
}

TEST(TerminalModelTest, SynchronizedUpdateHoldsOutputUntilItEnds) {
  // The last line is 21 characters long and would wrap at the default 20 columns.
  auto model = make(40);
  model.advance(
      "before\r\n\x1b[?2026h"
      "frame");
  EXPECT_EQ(model.screen_text(), "before");
  // The end sequence is still missing its final l, so the output stays held.
  model.advance(" continues\x1b[?2026");
  EXPECT_EQ(model.screen_text(), "before");
  model.advance("l after");
  EXPECT_EQ(model.screen_text(), "before\nframe continues after");
}

TEST(TerminalModelTest, SynchronizedUpdateTimesOut) {
  auto model = make();
  model.advance("\x1b[?2026hheld");
  EXPECT_EQ(model.screen_text(), "");
  // The hold runs on real time, so this sleep must outlast it. No further advance follows: reading
  // the text is enough to release what was held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(model.screen_text(), "held");
}

// A query inside the update is held like other output, so its reply comes from the call that ends
// the update.
TEST(TerminalModelTest, RepliesInsideSynchronizedUpdateComeAtItsEnd) {
  auto model = make();
  EXPECT_EQ(model.advance("\x1b[?2026h\x1b[6n").reply, "");
  EXPECT_EQ(model.advance("\x1b[?2026l").reply, "\x1b[1;1R");
}

}  // namespace
}  // namespace term
