/*
 * Checks the parser by its event stream: a handler turns callbacks into tagged strings, and a test
 * compares the resulting list with a literal one. A case feeds its chunks through one parser, so
 * state left by one chunk carries into the next. Other tests cut one input at every inner
 * position, overrun the string limits, and derive handlers from the recorder to log drops or halt
 * a feed from inside a dispatch.
 */
#include "term/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

// Writes down what the parser hands on, one event per entry.
class Recorder : public Parser::Handler {
 public:
  void print_ascii(std::string_view text) override {
    // Runs may come cut anywhere; join neighbouring ones.
    if (!events.empty() && events.back().starts_with("text:")) {
      // No other callback writes the "text:" tag, so an event in between starts a new entry: "a",
      // CR, "b" gives three entries, while "a" and "b" alone give "text:ab".
      events.back() += text;
    } else {
      events.push_back("text:" + std::string(text));
    }
  }
  // The code point is written in decimal, so U+4E2D reads "char:20013" and malformed input,
  // U+FFFD, reads "char:65533".
  void print(char32_t ch) override { events.push_back("char:" + std::to_string(static_cast<std::uint32_t>(ch))); }
  void execute(unsigned char control) override { events.push_back("c0:" + std::to_string(control)); }
  void esc_dispatch(const Sequence& seq) override { events.push_back("esc:" + describe(seq)); }
  void csi_dispatch(const Sequence& seq) override { events.push_back("csi:" + describe(seq)); }
  void osc_dispatch(std::string_view payload) override { events.push_back("osc:" + std::string(payload)); }
  void dcs_dispatch(const Sequence& seq, std::string_view data) override {
    // The bar parts header from data. A header whose final byte is itself a bar shows two: ESC P
    // 1;2|data gives "dcs:1;2||data".
    events.push_back("dcs:" + describe(seq) + "|" + std::string(data));
  }

  // Leader, parameters (":" before sub-parameters, "_" for missing
  // ones), intermediates and final byte.
  static std::string describe(const Sequence& seq) {
    std::string out;
    if (seq.leader != 0) out.push_back(seq.leader);
    for (int i = 0; i < seq.count; ++i) {
      // The separator belongs to the parameter after it, so the first one has none: 38:2::1 comes
      // out as "38:2:_:1".
      if (i > 0) out.push_back(seq.is_sub(i) ? ':' : ';');
      // Asks has() first because value() reads a missing parameter as 0, which would make "CSI
      // ;5H" look like "CSI 0;5H".
      out += seq.has(i) ? std::to_string(seq.value(i)) : "_";
    }
    out += seq.intermediate();
    out.push_back(seq.final);
    return out;
  }

  std::vector<std::string> events;
};

std::vector<std::string> parse(const std::vector<std::string>& chunks) {
  Recorder r;
  Parser parser;
  // The recorder never calls stop(), so each chunk must be consumed to its last byte.
  for (const auto& c : chunks) EXPECT_EQ(parser.feed(c, r), c.size());
  return r.events;
}

using Events = std::vector<std::string>;

TEST(ParserTest, Cases) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Events events;
  };
  // 40 semicolons make 41 parameters. The 32 kept are all missing ones, and the 1 at the end is
  // dropped with the rest.
  const std::string many_params = "\x1b[" + std::string(40, ';') + "1m";
  std::string first_32 = "csi:_";
  for (int i = 1; i < Sequence::kMaxParams; ++i) first_32 += ";_";
  first_32 += "m";
  // Some literals are split after a hex escape because the escape takes every hex digit that
  // follows: "\x7f" joined to "b" in one literal would read as \x7fb.
  const Case cases[] = {
      {"text", {"ab c"}, {"text:ab c"}},
      {"controls", {"a\r\n\x07"}, {"text:a", "c0:13", "c0:10", "c0:7"}},
      {"delete is ignored",
       {"a\x7f"
        "b"},
       {"text:ab"}},
      {"utf-8", {"\xe4\xb8\xad"}, {"char:20013"}},
      {"utf-8 split between chunks",
       {"a\xe4", "\xb8",
        "\xad"
        "b"},
       {"text:a", "char:20013", "text:b"}},
      {"utf-8 cut short by a control", {"\xe4\xb8\r"}, {"char:65533", "c0:13"}},
      {"utf-8 cut short by an escape", {"\xe4\x1b[m"}, {"char:65533", "csi:m"}},
      {"raw C1 byte is no control",
       {"\x9b"
        "1m"},
       {"char:65533", "text:1m"}},
      {"C1 code point written as UTF-8 is text", {"\xc2\x9b"}, {"char:155"}},
      {"escape",
       {"\x1b"
        "7\x1b(0\x1b#8"},
       {"esc:7", "esc:(0", "esc:#8"}},
      {"csi parameters", {"\x1b[1;22;333H"}, {"csi:1;22;333H"}},
      {"missing parameters", {"\x1b[;5H\x1b[m"}, {"csi:_;5H", "csi:m"}},
      {"resets and their neighbours",
       {"\x1b[0m\x1b[m\x1b[00m\x1b[0;1m\x1b[0:3m\x1b[?0m\x1b[0 m"},
       {"csi:0m", "csi:m", "csi:0m", "csi:0;1m", "csi:0:3m", "csi:?0m", "csi:0 m"}},
      {"reset split", {"a\x1b[0", "mb\x1b[", "m"}, {"text:a", "csi:0m", "text:b", "csi:m"}},
      {"sub-parameters", {"\x1b[38:2::1:2:3;4:3m"}, {"csi:38:2:_:1:2:3;4:3m"}},
      {"private marker", {"\x1b[?1049h\x1b[>c"}, {"csi:?1049h", "csi:>c"}},
      {"intermediate", {"\x1b[6 q\x1b[!p\x1b[?2004$p"}, {"csi:6 q", "csi:!p", "csi:?2004$p"}},
      {"values stop at 65535", {"\x1b[99999999A"}, {"csi:65535A"}},
      {"past 32 parameters they are dropped", {many_params}, {first_32}},
      {"three intermediates: dropped", {"\x1b[1 !\"qx"}, {"text:x"}},
      {"private marker in the middle: dropped", {"\x1b[1?hx"}, {"text:x"}},
      {"control inside a sequence is carried out", {"\x1b[1\n2H"}, {"c0:10", "csi:12H"}},
      {"CAN abandons a sequence", {"\x1b[12\x18x"}, {"text:x"}},
      {"ESC starts over", {"\x1b[12\x1b[3H"}, {"csi:3H"}},
      {"non-ASCII byte abandons a sequence and is text", {"\x1b[1\xe4\xb8\xad"}, {"char:20013"}},
      {"csi split", {"a\x1b[3", "8;5;2", "00mb"}, {"text:a", "csi:38;5;200m", "text:b"}},
      {"osc with BEL",
       {"a\x1b]2;t\x07"
        "b"},
       {"text:a", "osc:2;t", "text:b"}},
      {"osc with ST", {"\x1b]8;;u\x1b\\"}, {"osc:8;;u"}},
      {"osc split", {"a\x1b", "]2;", "t\x1b", "\\b"}, {"text:a", "osc:2;t", "text:b"}},
      {"osc keeps UTF-8", {"\x1b]2;\xc3\xa9\xe4\xb8\xad\x07"}, {"osc:2;\xc3\xa9\xe4\xb8\xad"}},
      {"osc ignores controls inside", {"\x1b]2;a\nb\x07"}, {"osc:2;ab"}},
      {"osc cancelled",
       {"a\x1b]2;t\x18"
        "b"},
       {"text:ab"}},
      {"osc abandoned by a new sequence", {"\x1b]2;t\x1b[1m"}, {"csi:1m"}},
      {"apc, pm and sos dropped",
       {"a\x1b_x\x1b\\b\x1b^y\x07"
        "c\x1bXz\x1b\\d"},
       {"text:abcd"}},
      {"dcs", {"\x1bP$", "qm\x1b", "\\x"}, {"dcs:$q|m", "text:x"}},
      {"dcs with parameters", {"\x1bP1;2|data\x1b\\"}, {"dcs:1;2||data"}},
      {"dcs ended by BEL", {"\x1bP$qm\x07x"}, {"dcs:$q|m", "text:x"}},
      {"dcs abandoned", {"\x1bPjunk\x1b[1mx"}, {"csi:1m", "text:x"}},
      {"stray ST", {"\x1b\\x"}, {"esc:\\", "text:x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.chunks), c.events) << c.name;
}

TEST(ParserTest, AnySplitGivesTheSameEvents) {
  // Mixes three- and four-byte UTF-8, sub-parameters, strings ended by ST and by BEL, a DCS, a
  // plain escape and C0 controls, so that cuts fall inside each kind.
  const std::string input =
      "ab\xe4\xb8\xad\x1b[1;38:2::1:2:3m\x1b]2;title\x1b\\\x1bP$qm\x1b\\\x1b(0q\r\n\x1b]8;;u\x07z\xf0\x9f\xa7\xaa";
  const Events whole = parse({input});
  // Runs from 1 to size - 1, so neither piece is empty.
  for (std::size_t cut = 1; cut < input.size(); ++cut)
    EXPECT_EQ(parse({input.substr(0, cut), input.substr(cut)}), whole) << "cut at " << cut;
}

TEST(ParserTest, OversizedStringsAreDroppedWhole) {
  // The payload counts "2;" too, so it is 12 bytes over the limit. The "a" after BEL shows that
  // text is read normally again.
  const std::string huge_osc = "\x1b]2;" + std::string(Parser::kMaxOsc + 10, 'x') +
                               "\x07"
                               "a";
  EXPECT_EQ(parse({huge_osc}), Events{"text:a"});
  // "$q" belongs to the header, so the data is 10 bytes over.
  const std::string huge_dcs = "\x1bP$q" + std::string(Parser::kMaxDcs + 10, 'x') + "\x1b\\b";
  EXPECT_EQ(parse({huge_dcs}), Events{"text:b"});
}

// What is read and dropped is reported, so the screen knows no text came
// (REP repeats only the character right before it).
TEST(ParserTest, DroppedInputIsReported) {
  class Dropping : public Recorder {
   public:
    // The base handler ignores drops, which is why the earlier tables don't list them.
    void dropped() override { events.push_back("dropped"); }
  };
  struct Case {
    const char* name;
    std::string input;
    Events events;
  };
  // A cancelled or oversized string gives one "dropped" entry, not one per byte. The NUL case
  // passes its length because a plain literal would end at the NUL.
  const Case cases[] = {
      {"CAN alone", "a\x18", {"text:a", "dropped"}},
      {"SUB cancels a sequence", "\x1b[1\x1ax", {"dropped", "text:x"}},
      {"control sequence of three intermediates", "\x1b[1 !\"qx", {"dropped", "text:x"}},
      {"escape sequence of three intermediates", "\x1b !\"Fx", {"dropped", "text:x"}},
      {"private marker in the middle", "\x1b[1?hx", {"dropped", "text:x"}},
      {"apc", "\x1b_x\x1b\\", {"dropped"}},
      {"pm ended by BEL", "\x1b^y\x07", {"dropped"}},
      {"sos", "\x1bXz\x1b\\", {"dropped"}},
      {"cancelled osc", "\x1b]2;t\x18", {"dropped"}},
      {"oversized osc", "\x1b]2;" + std::string(Parser::kMaxOsc + 1, 'x') + "\x07", {"dropped"}},
      {"oversized dcs", "\x1bP$q" + std::string(Parser::kMaxDcs + 1, 'x') + "\x1b\\", {"dropped"}},
      {"malformed dcs", "\x1bP1?x\x1b\\", {"dropped"}},
      {"dcs of three intermediates", "\x1bP !\"qx\x1b\\", {"dropped"}},
      {"a sequence cut by a feed's end is not dropped", "\x1b[1", {}},
      {"NUL and DEL are no drops", std::string("\0\x7f", 2), {"c0:0"}},
  };
  for (const Case& c : cases) {
    // Runs each input whole, then in pieces of one byte, with a fresh parser and recorder each
    // time.
    for (const std::size_t piece : {c.input.size(), std::size_t{1}}) {
      Dropping r;
      Parser parser;
      for (std::size_t at = 0; at < c.input.size(); at += piece)
        parser.feed(std::string_view(c.input).substr(at, piece), r);
      EXPECT_EQ(r.events, c.events) << c.name << (piece == 1 ? " (byte by byte)" : "");
    }
  }
}

TEST(ParserTest, StopEndsTheFeedAfterTheSequence) {
  class Stopping : public Recorder {
   public:
    explicit Stopping(Parser& p) : parser(p) {}
    void csi_dispatch(const Sequence& seq) override {
      // Records before stopping, so the halting sequence is still among the events.
      Recorder::csi_dispatch(seq);
      if (seq.final == 'h') parser.stop();
    }
    Parser& parser;
  };
  Parser parser;
  Stopping target(parser);
  const std::string data = "ab\x1b[?2026hcd";
  // "ab" is 2 bytes and the sequence 8, so "cd" is left unread for the caller to feed again.
  EXPECT_EQ(parser.feed(data, target), 10u);
  EXPECT_EQ(target.events, (Events{"text:ab", "csi:?2026h"}));
  // The stop request doesn't outlast the feed it ended: this one reads both bytes.
  EXPECT_EQ(parser.feed("cd", target), 2u);
  EXPECT_EQ(target.events.back(), "text:cd");
}

}  // namespace
}  // namespace term
