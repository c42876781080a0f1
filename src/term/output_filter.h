#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// A parsed control sequence introduced by ESC [.
struct ControlSequence {
  static constexpr int kMaxParams = 32;

  char leader = 0;        // '?', '>', '<', '=' or 0
  char intermediate = 0;  // first byte 0x20-0x2F, or 0
  char final = 0;
  int count = 0;           // parameters present (an empty sequence has none)
  bool truncated = false;  // more than kMaxParams were given
  int values[kMaxParams] = {};
  // Set on parameters that follow a ':' (sub-parameters).
  bool sub[kMaxParams] = {};
};

// Reads the program's output ahead of the emulator core and decides what
// reaches it, and in which pieces:
// - operating system commands (OSC) go to the target instead, since the
//   core would cut them short; APC, PM and SOS strings are dropped, since
//   the core would print them;
// - device control strings (DCS) reach the core in one piece, since it loses
//   one split between two writes; so does a UTF-8 character;
// - mode changes with several parameters reach it as one sequence per mode,
//   since it applies only the first; SGR colours in forms it misreads are
//   rewritten;
// - every other byte passes in order.
// Control sequences and escapes that change state the core does not expose
// are reported to the target. The state carries over between calls: the
// unfinished start of a sequence or character at the end of a call is held
// back and read again with the next bytes.
class OutputFilter {
 public:
  static constexpr std::size_t kMaxOsc = 1 << 20;
  // Longer device control strings are dropped; the core reads only the
  // first few bytes of one anyway.
  static constexpr std::size_t kMaxDcs = 1024;
  // Longer unfinished control sequences go to the core without waiting.
  static constexpr std::size_t kMaxCarry = 256;

  class Target {
   public:
    virtual ~Target() = default;
    // Bytes for the core.
    virtual void pass(std::string_view bytes) = 0;
    // A complete OSC (the bytes between "ESC ]" and its terminator).
    virtual void osc(std::string_view payload) = 0;
    // SGR, DECSET/DECRST and DECSTR; already passed on, or still pending:
    // call OutputFilter::flush first when the effect must be ordered with
    // the characters around it.
    virtual void control(const ControlSequence& seq, OutputFilter& filter) = 0;
    // ESC 7, ESC 8, ESC c, ESC = and ESC >, under the same rule.
    virtual void escape(char final, OutputFilter& filter) = 0;

   protected:
    Target() = default;
  };

  // Processes bytes until their end or until the target calls `pause`.
  // Returns the number of bytes consumed.
  std::size_t feed(std::string_view bytes, Target& target);

  // From within a report: passes everything up to and including the
  // sequence being reported.
  void flush();
  // From within a report: flush, then stop after the sequence.
  void pause();

 private:
  enum class State {
    ground,
    escape,
    escape_intermediate,
    csi,
    osc,
    osc_escape,
    dcs,
    dcs_escape,
    ignored_string,
    ignored_escape,
  };

  std::size_t feed_data(std::string_view bytes);
  void finish_data();
  void begin_intercept();
  void end_intercept();
  void start_escape();
  void on_escape_byte(char b);
  void on_csi_byte(char b);
  void on_csi_end();
  // Collects string bytes up to the next control character; returns false
  // when the current byte is a control character to handle.
  bool collect_string(std::size_t limit);
  void finish_string(bool osc);
  // Passes `replacement` to the core instead of the sequence just read.
  void replace_sequence(std::string_view replacement);
  bool interesting(const ControlSequence& seq) const;

  State state_ = State::ground;
  ControlSequence csi_;
  // The sequence began in an earlier call and was partly passed already.
  bool csi_split_ = false;
  bool csi_digits_ = false;
  std::string osc_;  // the string being collected (OSC or DCS)
  bool osc_overflow_ = false;
  // Bytes of an unfinished sequence from the end of the last call, read
  // again (from ground, or from the string state they interrupted) first.
  std::string carry_;

  // Only valid during feed.
  Target* target_ = nullptr;
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t segment_ = 0;  // first byte not yet passed; npos while intercepting
  std::size_t esc_at_ = 0;   // position of the ESC that opened the current escape
  bool paused_ = false;
};

}  // namespace term
