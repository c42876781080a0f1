#include "korvale-desktop/statistics/sheet/across_bar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "ui_kit/color.h"
#include "ui_kit/data_table.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace data_table = ui_kit::charts::data_table;

constexpr float kLeast = 32;  // the narrowest thumb, to stay easy to take

// Where the bar was last painted, and where the pointer took the thumb.
struct Drag {
  float left = 0;
  float width = 0;
  std::optional<float> grab;  // the pointer's distance from the thumb's left edge
};

// The bar's own state, kept by the window beside the table's.
struct BarState {
  explicit BarState(gui::Cx<BarState>&) {}
  std::shared_ptr<Drag> drag = std::make_shared<Drag>();
};

struct Thumb {
  float left = 0;
  float width = 0;
};

// The thumb on a track of `track` pixels for a view of `view` pixels
// moved `offset` into a table `max` pixels wider than it.
Thumb thumb_of(float track, float view, float offset, float max) {
  const float width = std::clamp(track * view / (view + max), std::min(kLeast, track), track);
  return {(track - width) * std::clamp(offset / max, 0.f, 1.f), width};
}

// The offset that puts the thumb's left edge `left` pixels along.
float offset_for(float left, float track, float thumb, float max) {
  if (track <= thumb) return 0;
  return std::clamp(left / (track - thumb), 0.f, 1.f) * max;
}

}  // namespace

gui::Element across_bar(gui::Window& window, const std::string& table_id, const std::string& label,
                        const ui_tokens::Palette& palette) {
  gui::App& app = window.app();
  const auto table = window.keyed_state<data_table::ListState>(
      table_id + "-state", [](gui::App& a) { return a.create<data_table::ListState>(); });
  const gui::ScrollHandle across = table.read(app).across;
  const auto bar =
      window.keyed_state<BarState>(table_id + "-across-bar-state", [](gui::App& a) { return a.create<BarState>(); });
  const std::shared_ptr<Drag> drag = bar.read(app).drag;

  const float max = across.max_offset().x;
  const float view = across.viewport().size.width;
  gui::Block track;
  track.id(table_id + "-across-bar").w_full().flex_none();
  if (max <= 0.5f || view <= 0) return track.height(0);

  const float offset = across.offset().x;
  const Thumb thumb = thumb_of(view, view, offset, max);
  // Which part of the table's width is in view, in hundredths.
  const auto share = [&](float at) { return static_cast<int>(std::lround(100.0 * at / (view + max))); };
  const int from = share(offset), to = share(offset + view);
  track.role(gui::Role::Group, fmt::format("{}: scroll across", label))
      .access([from, to](gui::AccessInfo& a) { a.value = fmt::format("{}% to {}% of its width in view", from, to); })
      .height(kAcrossBarHeight)
      .radius(kAcrossBarHeight / 2)
      .background(ui_kit::color(palette.separation))
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::block()
                 .id(table_id + "-across-thumb")
                 .absolute()
                 .top(1)
                 .left(thumb.left)
                 .width(thumb.width)
                 .height(kAcrossBarHeight - 2)
                 .radius((kAcrossBarHeight - 2) / 2)
                 .background(ui_kit::color(drag->grab ? palette.text_muted : palette.text_faint)));
  // A press on the thumb takes it; one beside it moves the view a page that way.
  track.on_mouse_down(gui::MouseButton::Left,
                      [drag, across, view](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                        gui::ScrollHandle moved = across;
                        const float max_now = moved.max_offset().x;
                        const Thumb now = thumb_of(drag->width, view, moved.offset().x, max_now);
                        const float at = e.position.x - drag->left;
                        if (at >= now.left && at <= now.left + now.width) {
                          drag->grab = at - now.left;
                        } else {
                          const float page = at < now.left ? -view : view;
                          moved.set_offset({std::clamp(moved.offset().x + page, 0.f, max_now), moved.offset().y});
                        }
                        w.refresh();
                        w.stop_propagation();
                      });
  track.on_paint([drag, across, view](gui::Bounds b, gui::Window& w, gui::App&) {
    drag->left = b.origin.x;
    drag->width = b.size.width;
    if (!drag->grab) return;
    w.on_mouse_move_anywhere([drag, across, view](const gui::MouseMoveEvent& e, gui::Window& win, gui::App&) {
      if (!drag->grab) return;
      gui::ScrollHandle moved = across;
      const float max_now = moved.max_offset().x;
      const Thumb now = thumb_of(drag->width, view, moved.offset().x, max_now);
      const float left = e.position.x - drag->left - *drag->grab;
      moved.set_offset({offset_for(left, drag->width, now.width, max_now), moved.offset().y});
      win.refresh();
    });
    w.on_mouse_up_anywhere([drag](const gui::MouseUpEvent&, gui::Window& win, gui::App&) {
      drag->grab.reset();
      win.refresh();
    });
  });
  return track;
}

}  // namespace korvale_desktop::statistics::sheet
