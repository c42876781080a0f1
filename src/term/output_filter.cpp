/*
 * Sits between program output and the terminal core, and passes bytes on in long stretches,
 * stopping only for sequences it must hold back, rewrite or report. A state machine reads data_ at
 * pos_; segment_ marks the first byte not yet passed, and esc_at_ the ESC of the current sequence.
 * OSC strings go to the target's osc call, DCS strings are gathered and passed whole, and APC, PM
 * and SOS strings are dropped. When a chunk ends inside a sequence or character, the unfinished
 * part is usually kept in carry_ and read again with the next chunk. Callbacks receive the filter
 * and may flush or pause it.
 */
#include "term/output_filter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace term {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;
// As the value of segment_, means that the current bytes are inside a held-back string and must
// not be passed.
constexpr std::size_t kNone = std::string_view::npos;

// Mode set and reset (SM, RM, DECSET, DECRST), of which the core applies only
// the first parameter.
bool sets_modes(const ControlSequence& seq) {
  return (seq.final == 'h' || seq.final == 'l') && (seq.leader == 0 || seq.leader == '?') && seq.intermediate == 0;
}

// SGR in the forms the core reads: colon-separated colours become the
// semicolon form (the core misreads "38:2::r:g:b"), and underline colours,
// which the core does not know, are dropped so their arguments are not read
// as attributes. Returns none when the sequence needs no change.
std::optional<std::string> normalise_sgr(const ControlSequence& seq) {
  // Parameters beyond the limit were not stored, so a rewritten sequence would lose them.
  if (seq.truncated) return std::nullopt;
  bool needed = false;
  for (int i = 0; i < seq.count && !needed; ++i) {
    const int v = seq.values[i];
    // A cheap first look, so that common sequences build no strings. It can say yes too often: in
    // "38;5;58" the 58 is only a colour number. The main loop then changes nothing and the result
    // is none.
    needed = !seq.sub[i] && (v == 58 || ((v == 38 || v == 48) && i + 1 < seq.count && seq.sub[i + 1]));
  }
  if (!needed) return std::nullopt;
  bool changed = false;
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out.push_back(';');
    out += part;
  };
  int i = 0;
  while (i < seq.count) {
    const int v = seq.values[i];
    int j = i + 1;
    while (j < seq.count && seq.sub[j]) ++j;
    // Number of colon-separated values that belong to this parameter.
    const int subs = j - i - 1;
    const int* sub = seq.values + i + 1;
    if (v == 38 || v == 48 || v == 58) {
      if (subs > 0) {
        changed = true;
        // For example "38:5:196" becomes "38;5;196". Colon forms with too few values add nothing
        // and so disappear.
        if (v != 58 && sub[0] == 5 && subs >= 2) add(fmt::format("{};5;{}", v, sub[1]));
        if (v != 58 && sub[0] == 2 && subs >= 4) {
          // "38:2::1:2:3" has five values after the 38, the second being the empty id, so the
          // colours start at sub + 2. "38:2:1:2:3" has four, and they start at sub + 1.
          const int* rgb = subs >= 5 ? sub + 2 : sub + 1;  // with or without a colour space id
          add(fmt::format("{};2;{};{};{}", v, rgb[0], rgb[1], rgb[2]));
        }
        i = j;
        continue;
      }
      // In the semicolon form the arguments are ordinary parameters: 5 is followed by one number,
      // 2 by three. They are consumed together, so "58;5;9;1" leaves just "1" and the 9 is not
      // read as an attribute.
      int args = 0;
      if (i + 1 < seq.count && seq.values[i + 1] == 5) args = 2;
      if (i + 1 < seq.count && seq.values[i + 1] == 2) args = 4;
      const int end = std::min(seq.count, i + 1 + args);
      if (v == 58) {
        changed = true;
      } else {
        for (int k = i; k < end; ++k) add(fmt::format("{}", seq.values[k]));
      }
      i = end;
      continue;
    }
    std::string part = fmt::format("{}", v);
    // Other parameters keep their colon values, as in "4:3".
    for (int k = 0; k < subs; ++k) part += fmt::format(":{}", sub[k]);
    add(part);
    i = j;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

// Passes everything up to and including the byte at pos_. A callback runs while pos_ is on the
// last byte of its sequence, so flushing there lets the core apply that sequence first. Does
// nothing inside a held-back string or when all is passed already.
void OutputFilter::flush() {
  if (segment_ == kNone || pos_ + 1 <= segment_) return;
  target_->pass(data_.substr(segment_, pos_ + 1 - segment_));
  segment_ = pos_ + 1;
}

// Stops the loop after the current byte. The flush must come first, because a paused call skips
// finish_data, which would otherwise pass the last stretch.
void OutputFilter::pause() {
  flush();
  paused_ = true;
}

void OutputFilter::start_escape() {
  state_ = State::escape;
  esc_at_ = pos_;
}

void OutputFilter::begin_intercept() {
  // Everything before the ESC goes to the core; the ESC and the string
  // after it do not.
  if (segment_ != kNone && esc_at_ > segment_) target_->pass(data_.substr(segment_, esc_at_ - segment_));
  // From here on flush and finish_data leave the string's bytes alone.
  segment_ = kNone;
}

void OutputFilter::end_intercept() {
  state_ = State::ground;
  // pos_ is still on the terminator, which is not passed either.
  segment_ = pos_ + 1;
}

// Appends the run of bytes from 0x20 up and moves pos_ to the byte after it. Returns false when
// pos_ is already on a control byte, which the caller must then handle. Text over the limit is
// skipped but still read, so that the terminator is found.
bool OutputFilter::collect_string(std::size_t limit) {
  const std::size_t n = data_.size();
  std::size_t j = pos_;
  while (j < n && static_cast<unsigned char>(data_[j]) >= 0x20) ++j;
  if (j == pos_) return false;
  const std::size_t room = limit - std::min(limit, osc_.size());
  const std::size_t take = std::min(room, j - pos_);
  osc_.append(data_.data() + pos_, take);
  if (take < j - pos_) osc_overflow_ = true;
  pos_ = j;
  return true;
}

void OutputFilter::finish_string(bool osc) {
  // A string that was too long is dropped whole; the target does not get a shortened one.
  if (!osc_overflow_) {
    if (osc) {
      target_->osc(osc_);
    } else {
      target_->pass("\x1bP" + osc_ + "\x1b\\");
    }
  }
  osc_.clear();
}

void OutputFilter::on_escape_byte(char b) {
  switch (b) {
    case ']':
      begin_intercept();
      osc_.clear();
      osc_overflow_ = false;
      state_ = State::osc;
      return;
    case '_':
    case '^':
    case 'X':
      begin_intercept();
      state_ = State::ignored_string;
      return;
    case 'P':
      begin_intercept();
      osc_.clear();
      osc_overflow_ = false;
      state_ = State::dcs;
      return;
    case '[':
      csi_ = ControlSequence{};
      csi_split_ = false;
      state_ = State::csi;
      return;
    case kEsc:
      // The earlier ESC stays in the stretch to be passed, and the new one becomes the start of
      // the sequence.
      start_escape();
      return;
    case kCan:
    case kSub:
      state_ = State::ground;
      return;
    default:
      break;
  }
  const auto u = static_cast<unsigned char>(b);
  if (u >= 0x20 && u <= 0x2F) {
    // For sequences such as ESC ( B, whose last byte must not be taken for a command of its own.
    state_ = State::escape_intermediate;
  } else if (u < 0x20) {
    // C0 controls are carried out inside an escape; it goes on.
  } else {
    state_ = State::ground;
    // These are reported as well as passed on: segment_ is untouched, so the core still gets the
    // bytes.
    if (b == '7' || b == '8' || b == 'c' || b == '=' || b == '>') target_->escape(b, *this);
  }
}

bool OutputFilter::interesting(const ControlSequence& seq) const {
  if (seq.final == 'm') return seq.leader == 0 && seq.intermediate == 0;
  if (seq.final == 'h' || seq.final == 'l') return seq.leader == '?' && seq.intermediate == 0;
  if (seq.final == 'p') return seq.leader == 0 && seq.intermediate == '!';
  return false;
}

// Passes the text before the sequence, then the replacement, and skips the original. The caller
// must have checked that the ESC is not yet passed, or the lengths here would be wrong. An empty
// replacement removes the sequence.
void OutputFilter::replace_sequence(std::string_view replacement) {
  if (esc_at_ > segment_) target_->pass(data_.substr(segment_, esc_at_ - segment_));
  if (!replacement.empty()) target_->pass(replacement);
  segment_ = pos_ + 1;
}

void OutputFilter::on_csi_end() {
  state_ = State::ground;
  // The whole sequence is still unpassed (an unfinished one is carried
  // over), so it can be replaced.
  const bool replaceable = !csi_split_ && segment_ != kNone && segment_ <= esc_at_;
  // "ESC [ ? 1000 ; 1006 h" is passed as "ESC [ ? 1000 h" followed by "ESC [ ? 1006 h", so the
  // core applies both modes.
  if (replaceable && sets_modes(csi_) && csi_.count > 1 && !csi_.truncated) {
    const std::string_view leader = csi_.leader == '?' ? "?" : "";
    std::string modes;
    for (int i = 0; i < csi_.count; ++i) {
      if (!csi_.sub[i]) modes += fmt::format("\x1b[{}{}{}", leader, csi_.values[i], csi_.final);
    }
    replace_sequence(modes);
  } else if (replaceable && csi_.final == 'm' && csi_.leader == 0 && csi_.intermediate == 0) {
    // If nothing is left, as after "58;5;9", the sequence is removed. Sending "ESC [ m" instead
    // would reset all attributes.
    if (auto sgr = normalise_sgr(csi_)) replace_sequence(sgr->empty() ? std::string() : "\x1b[" + *sgr + "m");
  }
  // Comes after any replacement, so a flush in the callback passes the original or nothing more,
  // not both. The parameters reported are the original ones, and a split sequence is reported too.
  if (interesting(csi_)) target_->control(csi_, *this);
}

void OutputFilter::on_csi_byte(char b) {
  // Digits and separators are read by the caller.
  const auto u = static_cast<unsigned char>(b);
  if (u >= 0x3C && u <= 0x3F) {
    // A marker such as ? counts only right after the bracket, before parameters and intermediates.
    if (csi_.count == 0 && csi_.leader == 0 && csi_.intermediate == 0) {
      csi_.leader = b;
    } else {
      csi_.leader = '!';  // a marker in the wrong place: nothing we report
    }
  } else if (u >= 0x20 && u <= 0x2F) {
    if (csi_.intermediate == 0) csi_.intermediate = b;
  } else if (u >= 0x40 && u <= 0x7E) {
    csi_.final = b;
    // Must come before the next line: the reading loop counts past kMaxParams, and clamping first
    // would hide that.
    csi_.truncated = csi_.count > ControlSequence::kMaxParams;
    csi_.count = std::min(csi_.count, ControlSequence::kMaxParams);
    on_csi_end();
  } else if (b == kEsc) {
    // The unfinished sequence stays in the stretch to be passed, and a new one starts here.
    start_escape();
  } else if (b == kCan || b == kSub || u >= 0x80) {
    state_ = State::ground;
  }
  // Other C0 controls are carried out inside the sequence; DEL is ignored.
}

// Returns how many of the given bytes were used. That is fewer than all when a callback paused,
// and the caller then has to give the rest again.
std::size_t OutputFilter::feed(std::string_view bytes, Target& target) {
  target_ = &target;
  std::size_t used = 0;
  if (carry_.empty()) {
    used = feed_data(bytes);
  } else {
    // The held-back start of a sequence goes first; a copy is the price of
    // a sequence split between two chunks.
    std::string joined;
    joined.reserve(carry_.size() + bytes.size());
    joined.append(carry_);
    joined.append(bytes);
    const std::size_t carried = carry_.size();
    // Cleared before the call, as finish_data may store a new unfinished part in it.
    carry_.clear();
    // The carried bytes were counted in an earlier call. They are an unfinished start, so a pause
    // can come only after them and the result does not go below zero.
    used = feed_data(joined) - carried;
  }
  target_ = nullptr;
  return used;
}

std::size_t OutputFilter::feed_data(std::string_view bytes) {
  data_ = bytes;
  pos_ = 0;
  paused_ = false;
  // A string left open by the last call goes on, so its bytes must not be passed. The escape
  // states inside strings are missing here because finish_data turns them back into these.
  const bool intercepting = state_ == State::osc || state_ == State::dcs || state_ == State::ignored_string;
  segment_ = intercepting ? kNone : 0;
  const std::size_t n = bytes.size();

  while (pos_ < n && !paused_) {
    const char b = bytes[pos_];
    switch (state_) {
      case State::ground: {
        const void* esc = std::memchr(bytes.data() + pos_, kEsc, n - pos_);
        if (esc == nullptr) {
          pos_ = n;
          continue;
        }
        pos_ = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
        start_escape();
        break;
      }
      case State::escape:
        on_escape_byte(b);
        break;
      case State::escape_intermediate: {
        const auto u = static_cast<unsigned char>(b);
        if (b == kEsc) {
          start_escape();
        } else if ((u >= 0x30 && u <= 0x7E) || b == kCan || b == kSub) {
          state_ = State::ground;
        }
        break;
      }
      case State::csi: {
        // Parameters are most of a sequence: read them in one go.
        std::size_t j = pos_;
        while (j < n) {
          const auto u = static_cast<unsigned char>(bytes[j]);
          if (u >= '0' && u <= '9') {
            // The count stays 0 until a digit or separator is seen, which tells "ESC [ m" from
            // "ESC [ 0 m".
            if (csi_.count == 0) csi_.count = 1;
            if (csi_.count <= ControlSequence::kMaxParams) {
              int& v = csi_.values[csi_.count - 1];
              // The cap keeps a long row of digits from overflowing the int.
              v = std::min(v * 10 + (u - '0'), 65535);
            }
          } else if (u == ';' || u == ':') {
            if (csi_.count == 0) csi_.count = 1;
            // A separator opens the next parameter even if no digits follow. Past the limit only
            // the count grows, which later marks the sequence as truncated.
            ++csi_.count;
            if (csi_.count <= ControlSequence::kMaxParams) csi_.sub[csi_.count - 1] = u == ':';
          } else {
            break;
          }
          ++j;
        }
        if (j > pos_) {
          pos_ = j;
          // pos_ is already on the next unread byte, so the step at the end of the loop must be
          // skipped.
          continue;
        }
        on_csi_byte(b);
        break;
      }
      case State::osc:
      case State::dcs: {
        const bool osc = state_ == State::osc;
        if (collect_string(osc ? kMaxOsc : kMaxDcs)) continue;
        // Control bytes not named here, such as a newline, are skipped and left out of the string.
        if (b == kBel) {
          end_intercept();
          finish_string(osc);
        } else if (b == kEsc) {
          state_ = osc ? State::osc_escape : State::dcs_escape;
          esc_at_ = pos_;
        } else if (b == kCan || b == kSub) {
          end_intercept();
          osc_.clear();
        }
        break;
      }
      case State::osc_escape:
      case State::dcs_escape:
        if (b == '\\') {
          const bool osc = state_ == State::osc_escape;
          end_intercept();
          finish_string(osc);
          break;
        }
        // Any other byte abandons the string; the ESC opens a new sequence.
        osc_.clear();
        // The current byte is read again as the one after ESC. In "ESC ] 0;t ESC [ 31 m" the
        // string is lost, but the colour sequence is passed from its ESC on.
        state_ = State::escape;
        segment_ = esc_at_;
        continue;
      case State::ignored_string:
        if (b == kBel || b == kCan || b == kSub) {
          end_intercept();
        } else if (b == kEsc) {
          state_ = State::ignored_escape;
          esc_at_ = pos_;
        }
        break;
      case State::ignored_escape:
        if (b == '\\') {
          end_intercept();
          break;
        }
        state_ = State::escape;
        segment_ = esc_at_;
        continue;
    }
    ++pos_;
  }

  // After a pause nothing is held back, since the caller still has the unread bytes.
  if (!paused_) finish_data();
  return paused_ ? pos_ : n;
}

// Decides how much of the chunk can be passed now. An unfinished start is put in carry_ and the
// state is set back to what it was before those bytes, because the next call reads them again.
void OutputFilter::finish_data() {
  const std::size_t n = data_.size();
  std::size_t end = n;
  switch (state_) {
    case State::escape:
      end = esc_at_;
      state_ = State::ground;
      break;
    case State::csi:
      // A sequence already split has an esc_at_ from an earlier chunk, so csi_split_ is tested
      // first. One that is longer than kMaxCarry is passed in pieces and can no longer be
      // replaced.
      if (!csi_split_ && n - esc_at_ <= kMaxCarry) {
        end = esc_at_;
        state_ = State::ground;
      } else {
        csi_split_ = true;  // passed as it stands; it goes on in the next call
      }
      break;
    case State::osc_escape:
      end = esc_at_;
      // The text so far is already in osc_; just the ESC is carried, to be judged with the byte
      // after it.
      state_ = State::osc;
      break;
    case State::dcs_escape:
      end = esc_at_;
      state_ = State::dcs;
      break;
    case State::ignored_escape:
      end = esc_at_;
      state_ = State::ignored_string;
      break;
    case State::ground: {
      // An unfinished UTF-8 character waits for the rest of its bytes.
      std::size_t lead = n;
      while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(data_[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0) {
        const auto b = static_cast<unsigned char>(data_[lead - 1]);
        // The lead byte tells the length. If the chunk ends in E4 B8, the length is 3 but two
        // bytes are there, so end moves back to the E4 and both are carried.
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (length > 1 && n - (lead - 1) < length) end = lead - 1;
      }
      break;
    }
    default:
      break;
  }
  // Copied, because data_ only views the caller's bytes.
  if (end < n) carry_.assign(data_.substr(end));
  if (segment_ != kNone && end > segment_) target_->pass(data_.substr(segment_, end - segment_));
}

}  // namespace term
