/*
 * Feeds byte strings to OutputFilter and compares what comes out with the expected text. A
 * recording target takes the place of the emulator core and gathers passed bytes, OSC payloads and
 * the final bytes of reports separately. The table of cases cuts some inputs in the middle of a
 * sequence, string or character, because the filter has to carry its state from one chunk to the
 * next. The other tests cover reports, pausing and the size limits.
 */
#include "term/output_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

// Records what the filter hands on.
class Recorder : public OutputFilter::Target {
 public:
  // Pieces are joined, so a test compares the bytes and their order, however many calls brought
  // them.
  void pass(std::string_view bytes) override { core += bytes; }
  void osc(std::string_view payload) override { oscs.emplace_back(payload); }
  void control(const ControlSequence& seq, OutputFilter&) override { controls.push_back(seq.final); }
  void escape(char final, OutputFilter&) override { escapes.push_back(final); }

  std::string core;
  std::vector<std::string> oscs;
  std::string controls;
  std::string escapes;
};

Recorder run(const std::vector<std::string>& chunks) {
  Recorder r;
  OutputFilter filter;
  // One filter reads all the chunks. This target never pauses, so each call must report its whole
  // chunk as consumed, even when an unfinished sequence at its end is held back.
  for (const auto& c : chunks) EXPECT_EQ(filter.feed(c, r), c.size());
  return r;
}

TEST(OutputFilterTest, WhatReachesTheCore) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string core;
    std::vector<std::string> oscs;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x07"
  // directly followed by b would be read as the single escape 0x07b.
  const Case cases[] = {
      {"plain", {"abc"}, "abc", {}},
      {"osc kept away",
       {"a\x1b]2;t\x07"
        "b"},
       "ab",
       {"2;t"}},
      {"osc with st", {"a\x1b]8;;u\x1b\\b"}, "ab", {"8;;u"}},
      {"osc split", {"a\x1b", "]2;", "t\x1b", "\\b"}, "ab", {"2;t"}},
      {"osc cancelled",
       {"a\x1b]2;t\x18"
        "b"},
       "ab",
       {}},
      {"osc abandoned by a new sequence", {"\x1b]2;t\x1b[1m"}, "\x1b[1m", {}},
      {"apc dropped",
       {"a\x1b_x\x1b\\b\x1b^y\x07"
        "c\x1bXz\x1b\\d"},
       "abcd",
       {}},
      {"dcs passed whole", {"\x1bP$", "qm\x1b", "\\x"}, "\x1bP$qm\x1b\\x", {}},
      {"dcs ended by bel", {"\x1bP$qm\x07x"}, "\x1bP$qm\x1b\\x", {}},
      {"dcs abandoned", {"\x1bPjunk\x1b[1mx"}, "\x1b[1mx", {}},
      {"utf-8 kept whole",
       {"a\xe4", "\xb8",
        "\xad"
        "b"},
       "a\xe4\xb8\xad"
       "b",
       {}},
      {"csi kept whole", {"a\x1b[3", "8;5;2", "00mb"}, "a\x1b[38;5;200mb", {}},
      {"modes one by one", {"\x1b[?1049;25;1000h"}, "\x1b[?1049h\x1b[?25h\x1b[?1000h", {}},
      {"ansi modes one by one", {"\x1b[4;20l"}, "\x1b[4l\x1b[20l", {}},
      {"colon colour", {"\x1b[1;38:2::1:2:3;4:3m"}, "\x1b[1;38;2;1;2;3;4:3m", {}},
      {"colon indexed", {"\x1b[48:5:9m"}, "\x1b[48;5;9m", {}},
      {"underline colour dropped", {"\x1b[58;2;1;2;3;31m"}, "\x1b[31m", {}},
      {"only an underline colour", {"x\x1b[58:5:3my"}, "xy", {}},
      {"plain sgr untouched", {"\x1b[1;38;5;2m"}, "\x1b[1;38;5;2m", {}},
      {"other escapes pass",
       {"\x1b(0q\x1b"
        "7\x1b#8"},
       "\x1b(0q\x1b"
       "7\x1b#8",
       {}},
  };
  for (const Case& c : cases) {
    const Recorder r = run(c.chunks);
    EXPECT_EQ(r.core, c.core) << c.name;
    EXPECT_EQ(r.oscs, c.oscs) << c.name;
  }
}

TEST(OutputFilterTest, Reports) {
  // The two sequences ending in n, and ESC D, are there to show that they cause no report.
  const Recorder r =
      run({"\x1b[1m\x1b[?1h\x1b[!p\x1b[5n\x1b[?6n\x1b"
           "7\x1b"
           "8\x1b"
           "c\x1b=\x1b>\x1b"
           "D"});
  EXPECT_EQ(r.controls, "mhp");
  EXPECT_EQ(r.escapes, "78c=>");
}

TEST(OutputFilterTest, PauseStopsAfterTheSequence) {
  class Pausing : public Recorder {
   public:
    void control(const ControlSequence& seq, OutputFilter& f) override {
      if (seq.final == 'h') f.pause();
    }
  } target;
  OutputFilter filter;
  const std::string data = "ab\x1b[?2026hcd";
  // Two letters plus the eight bytes from ESC to h make 10; "cd" is left for the caller to feed
  // again.
  EXPECT_EQ(filter.feed(data, target), 10u);
  EXPECT_EQ(target.core, "ab\x1b[?2026h");
}

TEST(OutputFilterTest, OverlongSequenceSplitBetweenCallsPassesAsItIs) {
  std::string modes = "\x1b[?";
  for (int i = 0; i < 100; ++i) modes += "25;";
  modes += "1049h";
  // The sequence has 101 parameters, over kMaxParams (32), and 308 bytes, over kMaxCarry (256),
  // while each half of 154 bytes is below that limit. Unlike the short mode lists above, it must
  // come out unsplit, with one report.
  const std::size_t half = modes.size() / 2;
  const Recorder r = run({"a" + modes.substr(0, half), modes.substr(half) + "b"});
  EXPECT_EQ(r.core, "a" + modes + "b");
  EXPECT_EQ(r.controls, "h");
}

TEST(OutputFilterTest, OversizedStringsAreDropped) {
  const std::string huge_osc = "\x1b]2;" + std::string(OutputFilter::kMaxOsc + 10, 'x') +
                               "\x07"
                               "a";
  Recorder r = run({huge_osc});
  // Nothing of the string may leak out, yet its terminator must still be recognised, or the letter
  // after it would be lost as well.
  EXPECT_TRUE(r.oscs.empty());
  EXPECT_EQ(r.core, "a");
  const std::string huge_dcs = "\x1bP" + std::string(OutputFilter::kMaxDcs + 10, 'x') + "\x1b\\b";
  r = run({huge_dcs});
  EXPECT_EQ(r.core, "b");
}

}  // namespace
}  // namespace term
