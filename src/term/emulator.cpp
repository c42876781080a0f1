#include "term/emulator.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base64/base64.h"
#include "term/sgr.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::size_t kMaxTitle = 4096;

}  // namespace

Emulator::Emulator(int cols, int rows, std::size_t scrollback, Collector collector)
    : screen_(rows, cols, scrollback), collector_(std::move(collector)) {}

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
    bytes.remove_prefix(parser_.feed(bytes, *this));
    if (holding_) {
      held_since_ = std::chrono::steady_clock::now();
      held_searched_ = 0;
      return bytes;
    }
  }
  return {};
}

void Emulator::begin_sync() {
  if (holding_) return;
  holding_ = true;
  parser_.stop();  // what follows is held until the update ends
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

void Emulator::execute(unsigned char control) {
  // NUL is fill that carries nothing; every other control leaves REP
  // nothing to repeat.
  if (control != 0x00) screen_.forget_last_char();
  switch (control) {
    case 0x07:
      collector_.bell();
      break;
    case 0x08:
      screen_.move_left(1);
      break;
    case 0x09:
      screen_.tab(1);
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      screen_.line_feed();
      break;
    case 0x0D:
      screen_.carriage_return();
      break;
    case 0x0E:  // SO
      screen_.shift_to(1);
      break;
    case 0x0F:  // SI
      screen_.shift_to(0);
      break;
    default:
      break;
  }
}

void Emulator::osc_dispatch(std::string_view payload) {
  screen_.forget_last_char();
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
    auto text = base64::decode_lenient(data);
    if (text && utf8::valid(*text)) collector_.clipboard(std::move(*text));
  }
  // Notifications (9, 99, 777) are the notification scanner's; colour
  // queries and the rest get no answer.
}

void Emulator::dcs_dispatch(const Sequence& seq, std::string_view data) {
  screen_.forget_last_char();
  // DECRQSS: the program asks how a setting stands.
  if (seq.leader != 0 || seq.intermediate() != "$" || seq.final != 'q') return;
  std::string answer;
  if (data == "m") {
    answer = sgr_parameters(screen_.pen()) + "m";
  } else if (data == "r") {
    answer = fmt::format("{};{}r", screen_.top_margin() + 1, screen_.bottom_margin() + 1);
  } else if (data == "s") {
    answer = fmt::format("{};{}s", screen_.left_margin() + 1, screen_.right_margin() + 1);
  } else if (data == " q") {
    const int steady = screen_.cursor_style() == CursorStyle::block       ? 2
                       : screen_.cursor_style() == CursorStyle::underline ? 4
                                                                          : 6;
    answer = fmt::format("{} q", cursor_blink_ ? steady - 1 : steady);
  } else if (data == "\"q") {
    answer = (screen_.pen().flags & cell_flag::kProtected) ? "1\"q" : "0\"q";
  } else {
    reply("\x1bP0$r\x1b\\");
    return;
  }
  reply("\x1bP1$r" + answer + "\x1b\\");
}

void Emulator::full_reset() {
  screen_.full_reset();
  modes_ = Modes{};
  mouse_mode_ = 0;
  urxvt_mouse_ = false;
  reverse_video_ = false;
  cursor_blink_ = false;
  keep_screen_on_column_mode_ = false;
  title_stack_.clear();
}

Modes Emulator::modes() const {
  Modes m = modes_;
  m.alt_screen = screen_.alt_active();
  m.mouse_reporting = mouse_mode_ != 0;
  return m;
}

// --- Size ----------------------------------------------------------------

void Emulator::resize(int cols, int rows) {
  cols = std::clamp(cols, 1, 65535);
  rows = std::clamp(rows, 1, 65535);
  if (cols == screen_.cols() && rows == screen_.rows()) return;
  const bool columns_changed = cols != screen_.cols();
  screen_.resize(rows, cols);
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
