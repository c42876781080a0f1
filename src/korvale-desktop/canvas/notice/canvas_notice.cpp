/*
 * Holds one optional line of text for the canvas and asks for a repaint after a change. A passing
 * notice is kept twice, as the text shown and as a copy with its deadline; settle compares the
 * two, so a notice that has since been replaced outlives that deadline. No timer runs here: the
 * text goes when settle is called at or after the time passing_due reports.
 */
#include "korvale-desktop/canvas/notice/canvas_notice.h"

#include <algorithm>
#include <cctype>

#include "diag/logging.h"

namespace korvale_desktop::canvas {

// Runs of non-blank characters count as words. Seven give 1500 + 7 * 333 = 3831 ms, raised to
// kPassing; eight give 4164 ms; from 56 on the twenty seconds hold.
Clock::duration passing_time(std::string_view text) {
  using std::chrono::milliseconds;
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  const milliseconds read = milliseconds(1500) + milliseconds(333) * static_cast<long>(words);
  return std::clamp<Clock::duration>(read, CanvasNotice::kPassing, std::chrono::seconds(20));
}

void CanvasNotice::show(std::string text) {
  text_ = std::move(text);
  redraw();
}

void CanvasNotice::show_passing(std::string text, Clock::time_point now) {
  passing_.emplace(text, now + passing_time(text));
  show(std::move(text));
}

void CanvasNotice::replace(std::string_view old_text, std::string text) {
  if (!text_ || old_text.empty()) return;
  const std::size_t at = text_->find(old_text);
  if (at == std::string::npos) return;
  text_->replace(at, old_text.size(), text);
  redraw();
}

void CanvasNotice::withdraw(std::string_view text) {
  if (!text_ || text.empty()) return;
  const std::size_t at = text_->find(text);
  if (at == std::string::npos) return;
  // Joined notices are parted by one blank.
  std::size_t from = at;
  std::size_t to = at + text.size();
  // One neighbouring blank goes too, the one after if there is one, else the one before: "A B"
  // leaves "B" without A and "A" without B.
  if (to < text_->size() && (*text_)[to] == ' ') {
    ++to;
  } else if (from > 0 && (*text_)[from - 1] == ' ') {
    --from;
  }
  text_->erase(from, to - from);
  if (text_->empty()) text_.reset();
  diag::info("canvas", "notice taken down: it no longer holds", {{"notice", std::string(text)}});
  redraw();
}

void CanvasNotice::settle(Clock::time_point now) {
  if (!passing_ || now < passing_->second) return;
  if (text_ == passing_->first) {
    text_.reset();
    redraw();
  }
  passing_.reset();
}

std::optional<Clock::time_point> CanvasNotice::passing_due() const {
  if (!passing_) return std::nullopt;
  return passing_->second;
}

}  // namespace korvale_desktop::canvas
