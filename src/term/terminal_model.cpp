#include "term/terminal_model.h"

#include <algorithm>

#include "platform/text/utf8.h"
#include "term/emulator.h"
#include "term/utf8.h"

namespace term {

TerminalModel::TerminalModel(std::unique_ptr<Emulator> core, std::shared_ptr<EffectSink> effects)
    : core_(std::move(core)), effects_(std::move(effects)) {}

TerminalModel::TerminalModel(TerminalModel&&) noexcept = default;
TerminalModel& TerminalModel::operator=(TerminalModel&&) noexcept = default;
TerminalModel::~TerminalModel() = default;

TerminalModel TerminalModel::with_scrollback(std::uint16_t columns, std::uint16_t rows, std::size_t scrollback) {
  auto effects = std::make_shared<EffectSink>();
  auto core =
      std::make_unique<Emulator>(std::max<int>(columns, 1), std::max<int>(rows, 1), scrollback, Collector(effects));
  return TerminalModel(std::move(core), std::move(effects));
}

TermEffects TerminalModel::advance(std::string_view bytes) {
  core_->feed(bytes);
  TermEffects taken;
  {
    std::lock_guard lock(effects_->mutex);
    std::swap(taken, effects_->effects);
  }
  taken.notifications = scanner_.scan(bytes);
  return taken;
}

void TerminalModel::resize(std::uint16_t columns, std::uint16_t rows) {
  core_->resize(std::max<int>(columns, 1), std::max<int>(rows, 1));
}

void TerminalModel::scroll(std::int32_t delta) { core_->scroll(delta); }

void TerminalModel::scroll_to_bottom() { core_->set_display_offset(0); }

std::optional<std::string> TerminalModel::selection_text() {
  core_->settle();
  return core_->selection_text();
}

Modes TerminalModel::modes() const { return core_->modes(); }

void TerminalModel::start_selection(SelectionKind kind, Point at, Side side) { core_->start_selection(kind, at, side); }

void TerminalModel::extend_selection(Point to, Side side) { core_->extend_selection(to, side); }

void TerminalModel::clear_selection() { core_->clear_selection(); }

std::optional<SelectionRange> TerminalModel::selection_range() const { return core_->selection_range(); }

std::uint16_t TerminalModel::columns() const { return static_cast<std::uint16_t>(core_->screen().cols()); }

std::uint16_t TerminalModel::screen_lines() const { return static_cast<std::uint16_t>(core_->screen().rows()); }

std::size_t TerminalModel::display_offset() const { return core_->display_offset(); }

std::size_t TerminalModel::history_size() const { return core_->screen().grid().history_size(); }

namespace {

// Unicode White_Space among the characters a cell can hold (cells never
// hold control characters).
bool is_white_space(char32_t ch) { return ch >= 0x20 && text::is_space(ch); }

}  // namespace

// The attention tick reads every agent's screen this way about twice a
// second, so rows are written straight into the text: only the cells up to a
// row's last written one, ASCII without a lookup, and no byte cleared first.
std::string TerminalModel::screen_text() {
  core_->settle();
  const Screen& screen = core_->screen();
  const Grid& grid = screen.grid();
  // Every cell gives one character of at most kMaxBytes.
  const std::size_t bound =
      static_cast<std::size_t>(grid.rows()) * (static_cast<std::size_t>(grid.cols()) * utf8::kMaxBytes + 1);
  std::string out;
  out.resize_and_overwrite(bound, [&](char* text, std::size_t) {
    std::size_t at = 0;
    std::size_t kept = 0;  // up to the last row with text
    for (int r = 0; r < grid.rows(); ++r) {
      if (r > 0) text[at++] = '\n';
      const std::size_t row_start = at;
      std::size_t text_end = at;  // after the row's last character that is not white space
      const Row& row = grid.row(r);
      const std::size_t used = std::min(row.cells.size(), static_cast<std::size_t>(std::max(row.used, 0)));
      // Local copy: writes through `text` could otherwise alias the row.
      const Cell* const cells = row.cells.data();
      for (std::size_t i = 0; i < used; ++i) {
        const Cell& cell = cells[i];
        if ((cell.flags & cell_flag::kCluster) == 0 && cell.ch < 0x80) {
          const char c = cell.ch == 0 ? ' ' : static_cast<char>(cell.ch);  // never written: a space
          text[at++] = c;
          if (c != ' ') text_end = at;
          continue;
        }
        const char32_t ch = screen.base_char(cell);
        at += utf8::encode(ch, text + at);
        if (!is_white_space(ch)) text_end = at;
      }
      at = text_end;
      if (at > row_start) kept = at;
    }
    return kept;
  });
  return out;
}

TerminalModel::Frame TerminalModel::screen_frame() {
  // The alternate screen's rows start far from the primary's: a switch
  // between them reads as new rows, not as every row changed.
  constexpr std::int64_t kAlternateRows = std::int64_t{1} << 40;
  Frame frame{.text = screen_text()};
  const Screen& screen = core_->screen();
  const Grid& grid = screen.grid();
  for (int r = 1; r < grid.rows(); ++r) {
    if (grid.row(r - 1).wrapped) frame.wrapped.push_back(static_cast<std::uint16_t>(r));
  }
  frame.shift = grid.shift() + (screen.alt_active() ? kAlternateRows : 0);
  frame.columns = static_cast<std::uint16_t>(grid.cols());
  frame.rows = static_cast<std::uint16_t>(grid.rows());
  return frame;
}

}  // namespace term
