#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/utf8.h"

namespace term {

// The parameters, intermediate bytes and final byte of one escape sequence,
// control sequence (CSI) or device control string (DCS) header.
struct Sequence {
  static constexpr int kMaxParams = 32;
  static constexpr int kMaxIntermediates = 2;
  static constexpr int kMaxValue = 65535;

  char leader = 0;  // private marker before the parameters ('<', '=', '>', '?'), or 0
  char final = 0;
  std::uint8_t intermediate_count = 0;
  char intermediates[kMaxIntermediates] = {};
  // Parameters given: "CSI m" has none, "CSI ;m" two. Past kMaxParams
  // they are dropped.
  int count = 0;
  // Missing ones are 0, all at most kMaxValue; one spare slot at the end
  // takes what is read past the last kept parameter.
  std::uint16_t values[kMaxParams + 1] = {};
  std::uint32_t given = 0;  // bit i: parameter i had digits
  std::uint32_t sub = 0;    // bit i: parameter i followed a ':'

  // Parameter i, or `fallback` when it is missing or 0 (the usual rule:
  // "CSI A", "CSI 0 A" and "CSI 1 A" all move one row).
  int arg(int i, int fallback) const { return i < count && values[i] != 0 ? values[i] : fallback; }
  // Parameter i as given; missing ones read as 0.
  int value(int i) const { return i < count ? values[i] : 0; }
  bool has(int i) const { return i < count && (given >> i & 1u) != 0; }
  bool is_sub(int i) const { return i < count && (sub >> i & 1u) != 0; }
  std::string_view intermediate() const { return std::string_view(intermediates, intermediate_count); }
};

// Splits terminal output into printable text, C0 controls, escape
// sequences, control sequences, operating system commands (OSC) and device
// control strings (DCS), with a state machine driven by one table of
// (state, byte) -> (action, next state), after the DEC VT500 parser. Text is
// UTF-8. State carries over between calls, so output cut anywhere gives the
// same result as output fed whole.
//
// Nothing grows without bound: at most 32 parameters, 2 intermediates, an
// OSC of 1 MiB and a DCS of 1 KiB are kept (longer strings are dropped
// whole), and every byte is looked at a bounded number of times.
//
//   struct Screen : Parser::Handler { ... };
//   Parser parser;
//   parser.feed(bytes, screen);
class Parser {
 public:
  static constexpr std::size_t kMaxOsc = 1 << 20;
  static constexpr std::size_t kMaxDcs = 1024;

  class Handler {
   public:
    virtual ~Handler() = default;
    // A run of printable ASCII (0x20-0x7E).
    virtual void print_ascii(std::string_view text) = 0;
    // Any other character of the text, U+FFFD for malformed UTF-8. C1 code
    // points written as UTF-8 arrive here too; they are no controls.
    virtual void print(char32_t ch) = 0;
    // A C0 control other than ESC, CAN and SUB, in the text or inside a
    // sequence (where it is carried out without ending the sequence).
    virtual void execute(unsigned char control) = 0;
    virtual void esc_dispatch(const Sequence& seq) = 0;
    virtual void csi_dispatch(const Sequence& seq) = 0;
    // The bytes between "ESC ]" and BEL or ST.
    virtual void osc_dispatch(std::string_view payload) = 0;
    // The header of "ESC P" and the data after it, up to ST.
    virtual void dcs_dispatch(const Sequence& seq, std::string_view data) = 0;
    // Something read and dropped: CAN or SUB, a sequence or string they
    // cancelled, a malformed sequence, a string too long to keep, or SOS,
    // PM and APC, which are never carried out. It is no text either.
    virtual void dropped() {}

   protected:
    Handler() = default;
  };

  // Parses bytes until their end, or until the handler calls `stop`
  // during a dispatch. Returns the number of bytes consumed.
  std::size_t feed(std::string_view bytes, Handler& handler);

  // From within a dispatch: `feed` returns right after the current byte.
  void stop() { stopping_ = true; }

  enum class State : std::uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    ignored_string,  // SOS, PM and APC: read and dropped
    string_escape,   // ESC inside a string: ST, or the start of something new
  };
  static constexpr int kStates = 15;

 private:
  std::size_t ground(std::string_view bytes, std::size_t i, Handler& handler);
  // Reads a whole control sequence at bytes[i] (an ESC) in one go when it
  // can; returns the index after it, or i to leave it to the table.
  std::size_t control_sequence(std::string_view bytes, std::size_t i, Handler& handler);
  // Copies string bytes up to the next control byte; returns the index of
  // that byte.
  std::size_t collect_string(std::string_view bytes, std::size_t i, std::size_t limit);
  // Reads the parameter bytes from i on; returns the index after them.
  // Inlined into the control sequence reader, where most of them are read.
  [[gnu::always_inline]] inline std::size_t params(std::string_view bytes, std::size_t i);
  void collect(unsigned char b);
  void begin_sequence();
  void end_string(Handler& handler);

  State state_ = State::ground;
  // The string that ESC interrupted, while in string_escape.
  State string_state_ = State::ground;
  Sequence seq_;
  bool bad_sequence_ = false;  // too many intermediates: read to its end, then dropped
  std::string string_;         // OSC payload or DCS data
  bool string_overflow_ = false;
  utf8::Decoder utf8_;
  bool stopping_ = false;
};

}  // namespace term
