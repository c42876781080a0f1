// The model must give the same result however the output is cut into
// chunks, and must survive any bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "term/links.h"
#include "term/snapshot.h"
#include "term/terminal_model.h"
#include "term/utf8.h"

namespace term {
namespace {

// Mixes printed text with sequences that have a visible result, a reply, a side effect or no
// effect at all, so that a cut can fall inside each kind. It includes a title broken off by
// another escape sequence, and its last line is longer than the 30 columns used here, so it wraps.
// Literals are split before "7" and "8", which would otherwise be read as part of the hex escape.
const std::string kFixture =
    "plain \x1b[1;31mbold red\x1b[0m \x1b[38:2::10:20:30mrgb\x1b[38;5;196m idx\x1b[m\r\n"
    "\x1b[?1;2004;1000;1006h\x1b=wide \xe4\xb8\xad\xf0\x9f\x98\x80 e\xcc\x81\r\n"
    "\x1b]2;a title\x07\x1b]8;;https://example.com/\x1b\\link\x1b]8;;\x1b\\ "
    "\x1b]52;c;aGVsbG8=\x07\x1b]9;note\x07\x1b]777;notify;T;B\x1b\\"
    "\x1b_apc string\x1b\\\x1bPpassed dcs\x1b\\\x1bP$qm\x1b\\\x1b[6n\x1b[18t"
    "\x1b[2mdim\x1b"
    "7\x1b[22m\x1b"
    "8still dim\x1b[0m\r\n"
    "\x1b[?2026hsync \x1b[32mframe\x1b[?2026l done\r\nedit me\x1b[3G\x1b[K\x1b[2@ins"
    "\x1b]2;abandoned\x1b[1mafter\x1b[0m\x1b[22;0t\x1b]2;second\x07\x1b[23;0t"
    "\r\n"
    "0123456789012345678901234567890123456789wrapped\x1b[?25l";

// Holds what a run leaves behind and what it reported on the way. The defaulted comparison covers
// each field, so a new one is compared as soon as it is added here and filled in run_chunks().
struct Outcome {
  std::string text;
  std::vector<std::vector<snapshot::Run>> rows;
  std::optional<snapshot::SnapshotCursor> cursor;
  Modes modes;
  std::string replies;
  std::optional<std::string> title;  // the last one
  std::vector<std::string> clipboard;
  std::vector<notify::Notification> notes;
  bool bell = false;

  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by its name and the type's namespace when a comparison fails. It prints
// only counts for clipboard and notes and leaves out rows and modes, so a failure with equal
// printed values lies in one of those.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "text: \n"
      << o.text << "\nreplies: " << ::testing::PrintToString(o.replies) << " title: " << o.title.value_or("-")
      << " clipboard: " << o.clipboard.size() << " notes: " << o.notes.size() << " bell: " << o.bell
      << " cursor: " << (o.cursor ? 1 : 0);
}

// Effects are reported for each call, so they are gathered in a way that doesn't depend on the
// cuts: replies are joined, clipboard texts and notes appended, the last title wins, and one bell
// is enough. Screen, cursor and modes are read once, after the last chunk.
Outcome run_chunks(const std::vector<std::string>& chunks) {
  auto model = TerminalModel::with_scrollback(30, 8, 50);
  Outcome out;
  for (const auto& chunk : chunks) {
    auto fx = model.advance(chunk);
    out.replies += fx.reply;
    if (fx.title) out.title = fx.title;
    if (fx.clipboard) out.clipboard.push_back(*fx.clipboard);
    out.notes.insert(out.notes.end(), fx.notifications.begin(), fx.notifications.end());
    out.bell = out.bell || fx.bell;
  }
  out.text = model.screen_text();
  snapshot::Snapshot snap;
  model.snapshot(snap);
  out.rows = snap.rows;
  out.cursor = snap.cursor;
  out.modes = model.modes();
  return out;
}

TEST(RobustnessTest, FixtureResult) {
  const Outcome whole = run_chunks({kFixture});
  // In the order asked: the SGR state, the cursor, the size. "link" and a space fill five cells of
  // the third row, hence row 3, column 6.
  EXPECT_EQ(whole.replies, "\x1bP1$rm\x1b\\\x1b[3;6R\x1b[8;8;30t");
  // If the broken-off title had been taken, it would have been the one pushed and popped back.
  EXPECT_EQ(whole.title, "a title");  // set, then pushed, replaced and popped
  EXPECT_EQ(whole.clipboard, (std::vector<std::string>{"hello"}));
  EXPECT_EQ(whole.notes.size(), 2u);
  EXPECT_TRUE(whole.modes.app_cursor && whole.modes.bracketed_paste && whole.modes.mouse_reporting &&
              whole.modes.sgr_mouse && whole.modes.app_keypad);
  EXPECT_FALSE(whole.cursor);
  // "edit me" is erased from its third column on, two blanks are inserted, and "ins" is written
  // there, which makes "edins".
  EXPECT_NE(whole.text.find("sync frame done\nedins"), std::string::npos) << whole.text;
  EXPECT_EQ(whole.text.find("apc"), std::string::npos);
  EXPECT_EQ(whole.text.find("passed"), std::string::npos);
}

// Both parts are never empty. ASSERT stops at the first bad cut, as the following ones would
// probably fail for the same reason.
TEST(RobustnessTest, EveryTwoWaySplitGivesTheSameResult) {
  const Outcome whole = run_chunks({kFixture});
  for (std::size_t cut = 1; cut < kFixture.size(); ++cut) {
    const Outcome split = run_chunks({kFixture.substr(0, cut), kFixture.substr(cut)});
    ASSERT_EQ(split, whole) << "cut at " << cut;
  }
}

TEST(RobustnessTest, ByteByByteGivesTheSameResult) {
  std::vector<std::string> bytes;
  for (char c : kFixture) bytes.emplace_back(1, c);
  EXPECT_EQ(run_chunks(bytes), run_chunks({kFixture}));
}

TEST(RobustnessTest, RandomBytesAndOperations) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20240611);
  // ESC and "[" appear more than once to make the start of a sequence likelier. Three bytes in
  // four come from this list and the rest are arbitrary, so the input gets deep into the parser
  // and still contains broken UTF-8.
  const std::string alphabet =
      "\x1b\x1b\x1b[[]]?;;:0123456789mhlHJKPX@_^\\\x07\x18\x1a\r\n\t\x08 abc\xe4\xb8\xad\xc3\xff\x9b";
  for (int round = 0; round < 30; ++round) {
    auto model = TerminalModel::with_scrollback(static_cast<std::uint16_t>(1 + rng() % 40),
                                                static_cast<std::uint16_t>(1 + rng() % 12), rng() % 3 == 0 ? 0 : 100);
    for (int step = 0; step < 200; ++step) {
      std::string chunk;
      // From 0 to 63, so empty chunks occur too.
      const std::size_t length = rng() % 64;
      for (std::size_t i = 0; i < length; ++i) {
        chunk.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()]);
      }
      model.advance(chunk);
      switch (rng() % 12) {
        case 0:
          // Sizes of 0 are meant to come up here, both for columns and for rows.
          model.resize(static_cast<std::uint16_t>(rng() % 50), static_cast<std::uint16_t>(rng() % 15));
          break;
        case 1:
          model.scroll(static_cast<std::int32_t>(rng() % 21) - 10);
          break;
        case 2:
          // Rows run from -20 to 9 and columns from 0 to 59, so points fall in the history and
          // outside the grid as well.
          model.start_selection(static_cast<SelectionKind>(rng() % 4),
                                Point{static_cast<int>(rng() % 30) - 20, static_cast<int>(rng() % 60)},
                                rng() % 2 ? Side::left : Side::right);
          break;
        case 3:
          model.extend_selection(Point{static_cast<int>(rng() % 30) - 20, static_cast<int>(rng() % 60)},
                                 rng() % 2 ? Side::left : Side::right);
          (void)model.selection_text();
          break;
        case 4:
          (void)model.find(rng() % 2 ? "a" : "b\xe4\xb8\xad", rng() % 2 == 0);
          break;
        default:
          break;
      }
      snapshot::Snapshot snap;
      model.snapshot(snap);
      // Checked after each step, whatever happened in it: the snapshot has one entry for each
      // line, and no run goes past the last column.
      ASSERT_EQ(snap.rows.size(), snap.lines);
      for (const auto& row : snap.rows) {
        for (const auto& run : row) ASSERT_LE(run.col + run.cells, snap.columns);
      }
      (void)links::link_at(snap, static_cast<std::uint16_t>(rng() % 15), static_cast<std::uint16_t>(rng() % 50));
      const std::string text = model.screen_text();
      ASSERT_LE(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), snap.lines);
    }
  }
}

}  // namespace
}  // namespace term

namespace term {
namespace {

// A single write of 600000 bytes. If it were cut in the middle of a character on the way, the
// halves would show up as U+FFFD, whose UTF-8 bytes are searched for below.
TEST(RobustnessTest, LargeWritesKeepCharactersWhole) {
  auto model = TerminalModel::with_scrollback(20, 3, 0);
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "\xc3\xa9";  // e with acute, two bytes each
  model.advance(big);
  const std::string text = model.screen_text();
  EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(text.substr(0, 4), "\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace term

namespace term {
namespace {

// Distinct zero-width combinations that all stay in the history fill the
// table of clusters with entries still in use; new ones are then refused
// (shown without their marks) instead of each costing a pass over the
// whole history, which would stall the model.
TEST(RobustnessTest, FullClusterTableDoesNotStall) {
  auto model = TerminalModel::with_scrollback(100, 10, 1000);
  std::string output;
  int written = 0;
  constexpr int kClusters = 65536 + 3000;  // the table's size and some more
  for (char32_t base = U'a'; base <= U'z' && written < kClusters; ++base) {
    for (char32_t first = 0x300; first < 0x340 && written < kClusters; ++first) {
      for (char32_t second = 0x300; second < 0x340 && written < kClusters; ++second) {
        utf8::append(output, base);
        utf8::append(output, first);
        utf8::append(output, second);
        if (++written % 100 == 0) output += "\r\n";
      }
    }
  }
  model.advance(output);
  model.advance("\r\nend");
  // The last row must be plain text that arrived after the table filled up.
  EXPECT_EQ(model.screen_text().substr(model.screen_text().rfind('\n') + 1), "end");
}

}  // namespace
}  // namespace term
