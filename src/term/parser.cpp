#include "term/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace term {
namespace {

using State = Parser::State;

// What a byte does in a state. The next state is in the table beside it.
enum class Action : std::uint8_t {
  none,           // nothing (ignored byte, or a plain change of state)
  execute,        // C0 control, carried out where it stands
  begin_escape,   // ESC: a new escape sequence
  collect,        // intermediate byte
  leader,         // private marker
  param,          // digit, ';' or ':'
  esc_dispatch,   // final byte of an escape sequence
  begin_csi,      // "ESC ["
  csi_dispatch,   // final byte of a control sequence
  begin_dcs,      // "ESC P"
  dcs_hook,       // final byte of a DCS header: its data follows
  begin_osc,      // "ESC ]"
  string_byte,    // a byte of OSC or DCS data
  string_end,     // BEL: the string ends
  string_escape,  // ESC inside a string
  cancel,         // CAN or SUB: the sequence is abandoned
  drop,           // final byte of a malformed control sequence
  text,           // a byte of 0x80 or more inside a sequence: it is abandoned, the byte is text
};

struct Transition {
  Action action = Action::none;
  State next = State::ground;
};

using Row = std::array<Transition, 256>;
using Table = std::array<Row, Parser::kStates>;

constexpr void set(Row& row, int first, int last, Action action, State next) {
  for (int b = first; b <= last; ++b) row[static_cast<std::size_t>(b)] = Transition{action, next};
}

// What every state except the strings does with C0 controls, ESC, CAN,
// SUB, DEL and the bytes of 0x80 and more; `self` is the state itself.
constexpr void set_common(Row& row, State self) {
  set(row, 0x00, 0x1F, Action::execute, self);
  set(row, 0x18, 0x18, Action::cancel, State::ground);
  set(row, 0x1A, 0x1A, Action::cancel, State::ground);
  set(row, 0x1B, 0x1B, Action::begin_escape, State::escape);
  set(row, 0x7F, 0x7F, Action::none, self);
  set(row, 0x80, 0xFF, Action::text, State::ground);
}

// What the strings (OSC, DCS data, ignored strings) do with controls.
constexpr void set_string_controls(Row& row, State self) {
  set(row, 0x00, 0x1F, Action::none, self);
  set(row, 0x07, 0x07, Action::string_end, State::ground);
  set(row, 0x18, 0x18, Action::cancel, State::ground);
  set(row, 0x1A, 0x1A, Action::cancel, State::ground);
  set(row, 0x1B, 0x1B, Action::string_escape, State::string_escape);
}

// The header of a control sequence or device control string: entry (a
// private marker may come), parameters, intermediates, or a malformed one
// read to its end.
constexpr void set_header(Table& t, State entry, State params, State inter, State ignore, Action final_action,
                          State after_final) {
  Row& e = t[static_cast<std::size_t>(entry)];
  set_common(e, entry);
  set(e, 0x20, 0x2F, Action::collect, inter);
  set(e, 0x30, 0x3B, Action::param, params);
  set(e, 0x3C, 0x3F, Action::leader, params);
  set(e, 0x40, 0x7E, final_action, after_final);

  Row& p = t[static_cast<std::size_t>(params)];
  set_common(p, params);
  set(p, 0x20, 0x2F, Action::collect, inter);
  set(p, 0x30, 0x3B, Action::param, params);
  set(p, 0x3C, 0x3F, Action::none, ignore);
  set(p, 0x40, 0x7E, final_action, after_final);

  Row& i = t[static_cast<std::size_t>(inter)];
  set_common(i, inter);
  set(i, 0x20, 0x2F, Action::collect, inter);
  set(i, 0x30, 0x3F, Action::none, ignore);
  set(i, 0x40, 0x7E, final_action, after_final);
}

constexpr Table make_table() {
  Table t{};
  // Ground is read by its own loop (runs of text); the table covers only
  // what that loop hands over: controls.
  Row& g = t[static_cast<std::size_t>(State::ground)];
  set_common(g, State::ground);

  Row& e = t[static_cast<std::size_t>(State::escape)];
  set_common(e, State::escape);
  set(e, 0x20, 0x2F, Action::collect, State::escape_intermediate);
  set(e, 0x30, 0x7E, Action::esc_dispatch, State::ground);
  set(e, '[', '[', Action::begin_csi, State::csi_entry);
  set(e, ']', ']', Action::begin_osc, State::osc_string);
  set(e, 'P', 'P', Action::begin_dcs, State::dcs_entry);
  set(e, 'X', 'X', Action::none, State::ignored_string);
  set(e, '^', '^', Action::none, State::ignored_string);
  set(e, '_', '_', Action::none, State::ignored_string);

  Row& ei = t[static_cast<std::size_t>(State::escape_intermediate)];
  set_common(ei, State::escape_intermediate);
  set(ei, 0x20, 0x2F, Action::collect, State::escape_intermediate);
  set(ei, 0x30, 0x7E, Action::esc_dispatch, State::ground);

  set_header(t, State::csi_entry, State::csi_param, State::csi_intermediate, State::csi_ignore, Action::csi_dispatch,
             State::ground);
  Row& ci = t[static_cast<std::size_t>(State::csi_ignore)];
  set_common(ci, State::csi_ignore);
  set(ci, 0x20, 0x3F, Action::none, State::csi_ignore);
  set(ci, 0x40, 0x7E, Action::drop, State::ground);

  set_header(t, State::dcs_entry, State::dcs_param, State::dcs_intermediate, State::dcs_ignore, Action::dcs_hook,
             State::dcs_passthrough);
  Row& dp = t[static_cast<std::size_t>(State::dcs_passthrough)];
  set_string_controls(dp, State::dcs_passthrough);
  set(dp, 0x20, 0xFF, Action::string_byte, State::dcs_passthrough);
  Row& di = t[static_cast<std::size_t>(State::dcs_ignore)];
  set_string_controls(di, State::dcs_ignore);
  set(di, 0x20, 0xFF, Action::none, State::dcs_ignore);

  Row& o = t[static_cast<std::size_t>(State::osc_string)];
  set_string_controls(o, State::osc_string);
  set(o, 0x20, 0xFF, Action::string_byte, State::osc_string);

  Row& is = t[static_cast<std::size_t>(State::ignored_string)];
  set_string_controls(is, State::ignored_string);
  set(is, 0x20, 0xFF, Action::none, State::ignored_string);
  return t;
}

constexpr Table kTable = make_table();

static_assert(std::endian::native == std::endian::little, "eight bytes read as a word keep their order");

// The high bit of each of the eight bytes of `v` that lies outside
// 0x20-0x7E. Borrows and carries only run upwards from bytes that are
// marked themselves, so the lowest mark is always exact.
inline std::uint64_t non_printable(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t below = (v - kOnes * 0x20) & ~v;  // high bit set where a byte < 0x20
  const std::uint64_t above = (v + kOnes * 0x01) | v;   // high bit set where a byte >= 0x7F
  return (below | above) & kHigh;
}

}  // namespace

void Parser::begin_sequence() {
  seq_.leader = 0;
  seq_.final = 0;
  seq_.intermediate_count = 0;
  seq_.count = 0;
  seq_.given = 0;
  seq_.sub = 0;
  bad_sequence_ = false;
}

void Parser::collect(unsigned char b) {
  if (seq_.intermediate_count < Sequence::kMaxIntermediates) {
    seq_.intermediates[seq_.intermediate_count++] = static_cast<char>(b);
  } else {
    bad_sequence_ = true;
  }
}

std::size_t Parser::collect_string(std::string_view bytes, std::size_t i, std::size_t limit) {
  std::size_t j = i;
  while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20) ++j;
  if (state_ == State::ignored_string || state_ == State::dcs_ignore) return j;
  const std::size_t room = limit - std::min(limit, string_.size());
  const std::size_t take = std::min(room, j - i);
  string_.append(bytes.data() + i, take);
  if (take < j - i) string_overflow_ = true;
  return j;
}

void Parser::end_string(Handler& handler) {
  const State which = state_ == State::string_escape ? string_state_ : state_;
  if (string_overflow_ || (which != State::osc_string && which != State::dcs_passthrough)) {
    handler.dropped();
  } else if (which == State::osc_string) {
    handler.osc_dispatch(string_);
  } else {
    handler.dcs_dispatch(seq_, string_);
  }
  string_.clear();
  string_overflow_ = false;
}

inline std::size_t Parser::params(std::string_view bytes, std::size_t i) {
  // Parameters are most of a control sequence: read them a number at a
  // time, in a tight loop over its digits. Parameters past the last kept
  // one land in the spare slot at the end.
  const std::size_t n = bytes.size();
  const char* data = bytes.data();
  if (i >= n || static_cast<unsigned char>(data[i]) - 0x30u > 0x0Bu) return i;
  if (seq_.count == 0) seq_.values[0] = 0;  // a first parameter left out reads as missing
  int k = seq_.count == 0 ? 0 : std::min(seq_.count, Sequence::kMaxParams + 1) - 1;
  unsigned value = seq_.values[k];
  std::uint64_t given = seq_.given;
  std::uint64_t sub = seq_.sub;
  unsigned c = static_cast<unsigned char>(data[i]) - 0x30u;  // 0-9 digits, 10 ':', 11 ';'
  for (;;) {
    if (c < 10) {
      do {
        value = std::min(value * 10 + c, unsigned{Sequence::kMaxValue});
        if (++i >= n) break;
        c = static_cast<unsigned char>(data[i]) - 0x30u;
      } while (c < 10);
      given |= std::uint64_t{1} << k;
      seq_.values[k] = static_cast<std::uint16_t>(value);
      if (i >= n || c > 0x0Bu) break;
    }
    // A separator: the next parameter begins, a sub-parameter after ':'.
    k += k < Sequence::kMaxParams ? 1 : 0;
    sub |= std::uint64_t{c == 10 ? 1u : 0u} << k;
    value = 0;
    seq_.values[k] = 0;
    if (++i >= n) break;
    c = static_cast<unsigned char>(data[i]) - 0x30u;
    if (c > 0x0Bu) break;
  }
  seq_.count = k + 1;
  seq_.given = static_cast<std::uint32_t>(given);
  seq_.sub = static_cast<std::uint32_t>(sub);
  return i;
}

std::size_t Parser::ground(std::string_view bytes, std::size_t i, Handler& handler) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  while (i < n) {
    // Printable ASCII, eight bytes at a time where possible.
    std::size_t j = i;
    if (!utf8_.pending()) {
      bool found = false;
      while (j + 8 <= n) {
        std::uint64_t v;
        std::memcpy(&v, data + j, 8);
        if (const std::uint64_t marks = non_printable(v)) {
          j += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
          found = true;
          break;
        }
        j += 8;
      }
      if (!found) {
        while (j < n && static_cast<unsigned char>(data[j]) - 0x20u < 0x5Fu) ++j;
      }
      if (j > i) {
        handler.print_ascii(std::string_view(data + i, j - i));
        i = j;
        if (i >= n) break;
        // The byte that ended the text is no printable ASCII: taken at once.
      }
    }
    const auto b = static_cast<unsigned char>(data[i]);
    if (b >= 0x80) {
      bool again = false;
      const char32_t ch = utf8_.push(b, again);
      if (ch != utf8::Decoder::kIncomplete) handler.print(ch);
      if (!again) ++i;
      continue;
    }
    if (utf8_.pending()) {
      // A character cut short by ASCII or a control.
      utf8_.reset();
      handler.print(utf8::kReplacement);
    }
    if (b >= 0x20 && b < 0x7F) continue;  // printable: read by the loop above
    if (b == 0x1B) {
      const std::size_t after = control_sequence(bytes, i, handler);
      if (after > i) {
        i = after;
        if (stopping_) return i;
        continue;
      }
    }
    return i;  // a control: the table takes it
  }
  return i;
}

std::size_t Parser::control_sequence(std::string_view bytes, std::size_t i, Handler& handler) {
  // The usual shape, "ESC [ marker? parameters intermediate? final", whole
  // in this piece of output: read at once. Anything else, or a sequence cut
  // at the end of the piece, goes through the table from its ESC.
  const std::size_t n = bytes.size();
  if (i + 2 >= n || bytes[i + 1] != '[') return i;
  begin_sequence();
  std::size_t j = i + 2;
  // "ESC [ 0 m" and "ESC [ m" end most pieces of coloured text: taken
  // without the general reading.
  if (bytes[j] == 'm' || (bytes[j] == '0' && j + 1 < n && bytes[j + 1] == 'm')) {
    if (bytes[j] == '0') {
      seq_.values[0] = 0;
      seq_.count = 1;
      seq_.given = 1;
      ++j;
    }
    seq_.final = 'm';
    handler.csi_dispatch(seq_);
    return j + 1;
  }
  auto b = static_cast<unsigned char>(bytes[j]);
  if (b >= 0x3C && b <= 0x3F) {
    seq_.leader = static_cast<char>(b);
    ++j;
  }
  j = params(bytes, j);
  if (j >= n) return i;
  b = static_cast<unsigned char>(bytes[j]);
  if (b >= 0x20 && b <= 0x2F) {
    seq_.intermediates[0] = static_cast<char>(b);
    seq_.intermediate_count = 1;
    if (++j >= n) return i;
    b = static_cast<unsigned char>(bytes[j]);
  }
  if (b < 0x40 || b > 0x7E) return i;
  seq_.final = static_cast<char>(b);
  if (seq_.count > Sequence::kMaxParams) seq_.count = Sequence::kMaxParams;
  handler.csi_dispatch(seq_);
  return j + 1;
}

std::size_t Parser::feed(std::string_view bytes, Handler& handler) {
  stopping_ = false;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::ground:
        i = ground(bytes, i, handler);
        if (i >= n || stopping_) return i;
        break;
      case State::csi_entry:
      case State::csi_param:
      case State::dcs_entry:
      case State::dcs_param: {
        const std::size_t after = params(bytes, i);
        if (after > i) {
          state_ = state_ == State::csi_entry || state_ == State::csi_param ? State::csi_param : State::dcs_param;
          i = after;
          if (i >= n) return i;
        }
        break;
      }
      case State::string_escape: {
        if (bytes[i] == '\\') {
          end_string(handler);
          state_ = State::ground;
          ++i;
          if (stopping_) return i;
          continue;
        }
        // Not a terminator: the string is abandoned and the ESC begins
        // something new, with this byte read after it.
        string_.clear();
        string_overflow_ = false;
        begin_sequence();
        state_ = State::escape;
        continue;
      }
      case State::osc_string:
      case State::dcs_passthrough:
      case State::ignored_string:
      case State::dcs_ignore:
        if (static_cast<unsigned char>(bytes[i]) >= 0x20) {
          i = collect_string(bytes, i, state_ == State::osc_string ? kMaxOsc : kMaxDcs);
          continue;
        }
        break;
      default:
        break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);

    const Transition t = kTable[static_cast<std::size_t>(state_)][b];
    const State from = state_;
    state_ = t.next;
    switch (t.action) {
      case Action::none:
        break;
      case Action::execute:
        handler.execute(b);
        break;
      case Action::begin_escape:
        begin_sequence();
        break;
      case Action::collect:
        collect(b);
        break;
      case Action::leader:
        seq_.leader = static_cast<char>(b);
        break;
      case Action::param:
        params(bytes.substr(i, 1), 0);
        break;
      case Action::esc_dispatch:
        seq_.final = static_cast<char>(b);
        if (bad_sequence_) {
          handler.dropped();
        } else {
          handler.esc_dispatch(seq_);
        }
        break;
      case Action::begin_csi:
      case Action::begin_dcs:
        begin_sequence();
        break;
      case Action::csi_dispatch:
        seq_.final = static_cast<char>(b);
        if (seq_.count > Sequence::kMaxParams) seq_.count = Sequence::kMaxParams;
        if (bad_sequence_) {
          handler.dropped();
        } else {
          handler.csi_dispatch(seq_);
        }
        break;
      case Action::dcs_hook:
        seq_.final = static_cast<char>(b);
        if (seq_.count > Sequence::kMaxParams) seq_.count = Sequence::kMaxParams;
        string_.clear();
        string_overflow_ = bad_sequence_;
        break;
      case Action::begin_osc:
        string_.clear();
        string_overflow_ = false;
        break;
      case Action::string_byte:
        break;  // read in runs above
      case Action::string_end:
        state_ = from;
        end_string(handler);
        state_ = State::ground;
        break;
      case Action::string_escape:
        string_state_ = from;
        break;
      case Action::cancel:
        string_.clear();
        string_overflow_ = false;
        handler.dropped();
        break;
      case Action::drop:
        handler.dropped();
        break;
      case Action::text:
        continue;  // read again in ground, as text
    }
    ++i;
    if (stopping_) break;
  }
  return i;
}

}  // namespace term
