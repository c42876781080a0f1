#include "term/terminal_model.h"

#include <algorithm>

#include "term/emulator.h"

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

std::string TerminalModel::screen_text() {
  core_->settle();
  const Screen& screen = core_->screen();
  const Grid& grid = screen.grid();
  std::string out;
  std::size_t kept = 0;  // length of `out` up to the last row with text
  for (int r = 0; r < grid.rows(); ++r) {
    if (r > 0) out.push_back('\n');
    const std::size_t row_start = out.size();
    const Row& row = grid.row(r);
    for (const Cell& cell : row.cells) {
      const char32_t ch = screen.base_char(cell);
      if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
      } else {
        Cell base = cell;
        base.ch = ch;
        base.flags &= static_cast<std::uint16_t>(~cell_flag::kCluster);
        screen.append_text(base, out);
      }
    }
    std::size_t end = out.size();
    while (end > row_start && (out[end - 1] == ' ' || out[end - 1] == '\t')) --end;
    out.resize(end);
    if (end > row_start) kept = end;
  }
  out.resize(kept);
  return out;
}

}  // namespace term
