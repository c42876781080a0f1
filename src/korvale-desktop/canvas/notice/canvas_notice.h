#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The canvas's one-line notice (canvas_notice.cpp). The view owns it:
//
//   view.notice().show("The canvas could not be saved: …");
//   if (const auto& text = view.notice().text()) paint(*text);
//   view.notice().clear();   // Escape
namespace korvale_desktop::canvas {

using Clock = std::chrono::steady_clock;

// How long a notice that only tells stays up: long enough to read it at an
// unhurried pace (a third of a second a word, after a second and a half to
// notice it), never less than CanvasNotice::kPassing nor more than twenty
// seconds.
Clock::duration passing_time(std::string_view text);

struct CanvasNoticeDeps {
  // Asks the window to paint again.
  std::function<void()> redraw;
};

class CanvasNotice {
 public:
  explicit CanvasNotice(CanvasNoticeDeps deps) : deps_(std::move(deps)) {}
  CanvasNotice(const CanvasNotice&) = delete;
  CanvasNotice& operator=(const CanvasNotice&) = delete;

  const std::optional<std::string>& text() const { return text_; }
  void show(std::string text);
  // The same without the redraw, for a caller that redraws itself.
  void set(std::string text) { text_ = std::move(text); }
  // A notice that only tells ("Approved Builder", what stayed where): it
  // goes by itself once its passing_time is over, unless another replaced
  // it. One that asks something of the person is a pending question, and a
  // failure is shown with show(): both stay until answered or dismissed.
  void show_passing(std::string text, Clock::time_point now = Clock::now());
  static constexpr std::chrono::seconds kPassing{4};  // the shortest it stays
  void clear() { text_.reset(); }
  // Takes `text` out of the notice, which may hold it joined with others:
  // what it said no longer holds.
  void withdraw(std::string_view text);
  // Puts `text` where `old_text` stands in the notice: what it said has
  // changed. Nothing when the notice no longer holds it (dismissed).
  void replace(std::string_view old_text, std::string text);

  // A passing notice gone by `now` goes, when it still stands (tick).
  void settle(Clock::time_point now);
  // When the passing notice goes, while one is due.
  std::optional<Clock::time_point> passing_due() const;

 private:
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }

  CanvasNoticeDeps deps_;
  std::optional<std::string> text_;
  // A notice that says what was just done, and when it goes by itself.
  std::optional<std::pair<std::string, Clock::time_point>> passing_;
};

}  // namespace korvale_desktop::canvas
