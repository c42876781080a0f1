#include "term/emulator.h"

#include <vterm.h>

#include <fmt/format.h>
#include <algorithm>

#include "term/base64.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::size_t kMaxTitle = 4096;
constexpr std::size_t kMaxTitleStack = 4096;

Color to_color(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return color::kDefault;
  if (VTERM_COLOR_IS_INDEXED(&c)) return color::indexed(c.indexed.idx);
  return color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

}  // namespace

// The C callbacks of libvterm, forwarding to the emulator.
struct CoreHooks {
  static Emulator& self(void* user) { return *static_cast<Emulator*>(user); }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    self(user).screen_.put_glyph(info->chars, VTERM_MAX_CHARS_PER_CELL, info->width, info->protected_cell, pos.row,
                                 pos.col);
    return 1;
  }
  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    self(user).screen_.move_cursor(pos.row, pos.col);
    return 1;
  }
  static int scrollrect(VTermRect rect, int down, int right, void* user) {
    return self(user).screen_.scroll_rect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, down, right) ? 1
                                                                                                                   : 0;
  }
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    self(user).screen_.move_rect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                                 dest.end_row - dest.start_row, dest.end_col - dest.start_col);
    return 1;
  }
  static int erase(VTermRect rect, int selective, void* user) {
    self(user).screen_.erase_rect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
    return 1;
  }
  static int initpen(void* user) {
    self(user).screen_.reset_pen();
    return 1;
  }
  static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    Screen& s = self(user).screen_;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        s.set_pen_flag(cell_flag::kBold, val->boolean != 0);
        break;
      case VTERM_ATTR_UNDERLINE:
        s.set_pen_flag(cell_flag::kUnderline, val->number != 0);
        break;
      case VTERM_ATTR_ITALIC:
        s.set_pen_flag(cell_flag::kItalic, val->boolean != 0);
        break;
      case VTERM_ATTR_BLINK:
        s.set_pen_flag(cell_flag::kBlink, val->boolean != 0);
        break;
      case VTERM_ATTR_REVERSE:
        s.set_pen_flag(cell_flag::kInverse, val->boolean != 0);
        break;
      case VTERM_ATTR_STRIKE:
        s.set_pen_flag(cell_flag::kStrike, val->boolean != 0);
        break;
      case VTERM_ATTR_FOREGROUND:
        s.set_pen_foreground(to_color(val->color, false));
        break;
      case VTERM_ATTR_BACKGROUND:
        s.set_pen_background(to_color(val->color, true));
        break;
      default:
        break;
    }
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    Screen& s = self(user).screen_;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s.set_cursor_visible(val->boolean != 0);
        break;
      case VTERM_PROP_ALTSCREEN:
        s.set_alt_screen(val->boolean != 0);
        break;
      case VTERM_PROP_CURSORSHAPE:
        s.set_cursor_style(val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorStyle::underline
                           : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorStyle::beam
                                                                            : CursorStyle::block);
        break;
      case VTERM_PROP_MOUSE:
        s.set_mouse_mode(val->number);
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    self(user).collector_.bell();
    return 1;
  }
  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    Emulator& e = self(user);
    const Screen::ResizeMove move = e.screen_.resize(rows, cols);
    delta->row = move.delta_row;
    delta->col = move.delta_col;
    return 1;
  }
  static int csi(const char* leader, const long args[], int argcount, const char* intermed, char command, void* user) {
    if (command != 't' || (leader != nullptr && leader[0] != 0) || (intermed != nullptr && intermed[0] != 0)) return 0;
    return self(user).window_op(args, argcount) ? 1 : 0;
  }
  static void output(const char* bytes, std::size_t len, void* user) { self(user).reply(std::string_view(bytes, len)); }
};

namespace {

const VTermStateCallbacks kStateCallbacks = {
    CoreHooks::putglyph,
    CoreHooks::movecursor,
    CoreHooks::scrollrect,
    CoreHooks::moverect,
    CoreHooks::erase,
    CoreHooks::initpen,
    CoreHooks::setpenattr,
    CoreHooks::settermprop,
    CoreHooks::bell,
    CoreHooks::resize,
    nullptr,
};

const VTermParserCallbacks kFallbacks = {
    nullptr, nullptr, nullptr, CoreHooks::csi, nullptr, nullptr, nullptr,
};

}  // namespace

Emulator::Emulator(int cols, int rows, std::size_t scrollback, Collector collector)
    : screen_(rows, cols, scrollback), collector_(std::move(collector)) {
  vt_ = vterm_new(screen_.rows(), screen_.cols());
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, CoreHooks::output, this);
  VTermState* state = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state, &kStateCallbacks, this);
  vterm_state_set_unrecognised_fallbacks(state, &kFallbacks, this);
  vterm_state_set_bold_highbright(state, 0);
  vterm_state_reset(state, 1);
}

Emulator::~Emulator() { vterm_free(vt_); }

// --- Output ------------------------------------------------------------

void Emulator::feed(std::string_view bytes) {
  const std::uint64_t switches = screen_.buffer_switches();
  const std::int64_t lines_above = screen_.grid().lines_above();
  if (holding_) {
    held_.append(bytes);
  } else {
    const std::string_view rest = run(bytes);
    if (holding_) held_.assign(rest);
  }
  if (holding_) release_held(false);

  if (screen_.buffer_switches() != switches) {
    display_offset_ = 0;
    selection_.reset();
  } else if (display_offset_ > 0) {
    // Keep a scrolled-back view on the lines it shows.
    const std::int64_t moved = screen_.grid().lines_above() - lines_above;
    if (moved > 0) display_offset_ += static_cast<std::size_t>(moved);
    display_offset_ = std::min(display_offset_, screen_.grid().history_size());
  }
}

std::string_view Emulator::run(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t used = filter_.feed(bytes, *this);
    bytes.remove_prefix(used);
    if (holding_) {
      held_since_ = std::chrono::steady_clock::now();
      held_searched_ = 0;
      return bytes;
    }
  }
  return {};
}

void Emulator::release_held(bool force) {
  while (holding_) {
    const std::size_t end = held_.find(kSyncEnd, held_searched_);
    const bool expired =
        force || held_.size() >= kSyncLimit || std::chrono::steady_clock::now() - held_since_ >= kSyncTimeout;
    if (end == std::string::npos && !expired) {
      held_searched_ = held_.size() >= kSyncEnd.size() ? held_.size() - kSyncEnd.size() + 1 : 0;
      return;
    }
    // Everything held goes through now; a later synchronized update in it
    // starts holding again.
    holding_ = false;
    std::string data;
    data.swap(held_);
    const std::string_view rest = run(data);
    if (holding_) held_.assign(rest);
  }
}

void Emulator::settle() {
  if (holding_) release_held(false);
}

void Emulator::pass(std::string_view bytes) {
  // libvterm decodes the text of one write on its stack, so writes stay
  // small; they are cut between characters, since it loses a character
  // split between two writes.
  constexpr std::size_t kMaxWrite = 4096;
  while (bytes.size() > kMaxWrite) {
    std::size_t cut = kMaxWrite;
    while (cut > kMaxWrite - 4 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    vterm_input_write(vt_, bytes.data(), cut);
    bytes.remove_prefix(cut);
  }
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Emulator::reply(std::string_view bytes) {
  // libvterm reports mode 2026 as unknown; synchronized updates are ours,
  // and outside of one the mode reads as reset.
  if (bytes == "\x1b[?2026;0$y") {
    collector_.reply("\x1b[?2026;2$y");
    return;
  }
  collector_.reply(bytes);
}

void Emulator::osc(std::string_view payload) {
  const std::size_t split = payload.find(';');
  if (split == std::string_view::npos) return;
  const std::string_view code = payload.substr(0, split);
  const std::string_view rest = payload.substr(split + 1);
  if (code == "0" || code == "2") {
    if (rest.empty()) {
      title_.reset();  // a reset; nothing to report
    } else if (rest.size() <= kMaxTitle) {
      std::string title = utf8::lossy(rest);
      title_ = title;
      collector_.title(std::move(title));
    }
  } else if (code == "8") {
    // OSC 8 ; params ; uri — an empty uri ends the link.
    const std::size_t uri_at = rest.find(';');
    screen_.set_link(uri_at == std::string_view::npos ? std::string_view() : rest.substr(uri_at + 1));
  } else if (code == "52") {
    const std::size_t data_at = rest.find(';');
    if (data_at == std::string_view::npos) return;
    const std::string_view data = rest.substr(data_at + 1);
    if (data.empty() || data == "?") return;  // clearing and queries are not served
    auto text = decode_base64(data);
    if (text && utf8::valid(*text)) collector_.clipboard(std::move(*text));
  }
}

bool Emulator::window_op(const long* args, int count) {
  const long op = count > 0 ? CSI_ARG(args[0]) : CSI_ARG_MISSING;
  const long which = count > 1 && !CSI_ARG_IS_MISSING(args[1]) ? CSI_ARG(args[1]) : 0;
  if (op == 18) {
    reply(fmt::format("\x1b[8;{};{}t", screen_.rows(), screen_.cols()));
    return true;
  }
  if ((op == 22 || op == 23) && (which == 0 || which == 2)) {
    if (op == 22) {
      if (title_stack_.size() >= kMaxTitleStack) title_stack_.erase(title_stack_.begin());
      title_stack_.push_back(title_);
    } else if (!title_stack_.empty()) {
      title_ = std::move(title_stack_.back());
      title_stack_.pop_back();
      if (title_) collector_.title(*title_);
    }
    return true;
  }
  return false;
}

void Emulator::set_extra_pen(std::uint16_t flags, OutputFilter& filter) {
  if (flags == extra_pen_) return;
  filter.flush();
  extra_pen_ = flags;
  screen_.set_extra_pen(flags);
}

void Emulator::control(const ControlSequence& seq, OutputFilter& filter) {
  if (seq.final == 'm') {
    std::uint16_t extra = extra_pen_;
    if (seq.count == 0) extra = 0;
    for (int i = 0; i < seq.count; ++i) {
      if (seq.sub[i]) continue;
      switch (seq.values[i]) {
        case 0:
          extra = 0;
          break;
        case 2:
          extra |= cell_flag::kDim;
          break;
        case 22:
          extra &= static_cast<std::uint16_t>(~cell_flag::kDim);
          break;
        case 8:
          extra |= cell_flag::kHidden;
          break;
        case 28:
          extra &= static_cast<std::uint16_t>(~cell_flag::kHidden);
          break;
        case 38:
        case 48:
        case 58:
          // Colour arguments given with ';' are not attributes.
          if (i + 1 < seq.count && !seq.sub[i + 1]) {
            if (seq.values[i + 1] == 5)
              i += 2;
            else if (seq.values[i + 1] == 2)
              i += 4;
          }
          break;
        default:
          break;
      }
    }
    set_extra_pen(extra, filter);
  } else if (seq.final == 'h' || seq.final == 'l') {
    for (int i = 0; i < seq.count; ++i)
      if (!seq.sub[i]) set_mode(seq.values[i], seq.final == 'h', filter);
  } else if (seq.final == 'p') {  // soft reset
    set_extra_pen(0, filter);
    modes_.app_cursor = false;
    modes_.app_keypad = false;
    autowrap_ = true;
    screen_.set_autowrap(true);
  }
}

void Emulator::set_mode(int mode, bool on, OutputFilter& filter) {
  switch (mode) {
    case 1:
      modes_.app_cursor = on;
      break;
    case 7:
      autowrap_ = on;
      screen_.set_autowrap(on);
      break;
    case 66:
      modes_.app_keypad = on;
      break;
    case 1004:
      modes_.focus_events = on;
      break;
    case 1005:
      modes_.utf8_mouse = on;
      break;
    case 1006:
      modes_.sgr_mouse = on;
      break;
    case 2004:
      modes_.bracketed_paste = on;
      break;
    case 1048:
    case 1049:
      if (on) {
        saved_extra_pen_ = extra_pen_;
      } else {
        set_extra_pen(saved_extra_pen_, filter);
      }
      break;
    case 2026:
      if (on && !holding_) {
        filter.pause();
        holding_ = true;
      }
      break;
    default:
      break;
  }
}

void Emulator::escape(char final, OutputFilter& filter) {
  switch (final) {
    case '7':
      saved_extra_pen_ = extra_pen_;
      break;
    case '8':
      set_extra_pen(saved_extra_pen_, filter);
      break;
    case '=':
      modes_.app_keypad = true;
      break;
    case '>':
      modes_.app_keypad = false;
      break;
    case 'c':
      filter.flush();
      full_reset();
      break;
    default:
      break;
  }
}

void Emulator::full_reset() {
  // libvterm has reset its own state and blanked the shown buffer, but it
  // does not report leaving the alternate screen.
  modes_ = Modes{};
  autowrap_ = true;
  screen_.set_autowrap(true);
  extra_pen_ = 0;
  saved_extra_pen_ = 0;
  screen_.set_extra_pen(0);
  screen_.set_link({});
  screen_.set_mouse_mode(0);
  title_stack_.clear();
  if (screen_.alt_active()) {
    screen_.set_alt_screen(false);
    screen_.clear_primary();
  }
}

Modes Emulator::modes() const {
  Modes m = modes_;
  m.alt_screen = screen_.alt_active();
  m.mouse_reporting = screen_.mouse_mode() != 0;
  return m;
}

// --- Size ----------------------------------------------------------------

void Emulator::resize(int cols, int rows) {
  cols = std::clamp(cols, 1, 65535);
  rows = std::clamp(rows, 1, 65535);
  if (cols == screen_.cols() && rows == screen_.rows()) return;
  const bool columns_changed = cols != screen_.cols();
  vterm_set_size(vt_, rows, cols);
  if (columns_changed) selection_.reset();
  display_offset_ = std::min(display_offset_, screen_.grid().history_size());
}

// --- Viewport and selection ---------------------------------------------

void Emulator::set_display_offset(std::size_t offset) {
  display_offset_ = std::min(offset, screen_.grid().history_size());
}

void Emulator::scroll(std::int64_t delta) {
  const auto history = static_cast<std::int64_t>(screen_.grid().history_size());
  const std::int64_t next = std::clamp(static_cast<std::int64_t>(display_offset_) + delta, std::int64_t{0}, history);
  display_offset_ = static_cast<std::size_t>(next);
}

void Emulator::start_selection(SelectionKind kind, Point at, Side side) {
  selection_.emplace(kind, Selection::Anchor{absolute(at.line), at.column, side});
}

void Emulator::extend_selection(Point to, Side side) {
  if (selection_) selection_->extend(Selection::Anchor{absolute(to.line), to.column, side});
}

std::optional<SelectionRange> Emulator::selection_range() const {
  if (!selection_) return std::nullopt;
  return selection_->resolve(screen_);
}

std::optional<std::string> Emulator::selection_text() const {
  const auto range = selection_range();
  if (!range) return std::nullopt;
  return term::selection_text(screen_, *range, selection_->kind());
}

}  // namespace term
