/*
 * Holds the keyboard and pointer behaviour that controls share. bind_keys turns Tab and Shift-Tab
 * into focus actions within a key context, and tab_navigation answers them on an element by
 * walking the window's focus order without leaving the container. shell supplies a control's look
 * in each state, while clickable adds its handler separately.
 */
#include "ui_kit/primitives.h"

#include "ui_kit/color.h"

namespace ui_kit::primitives {

void bind_keys(gui::App& app, const std::string& key_context) {
  (void)app.bind_keys({{"tab", FocusNext{}, key_context}, {"shift-tab", FocusPrevious{}, key_context}});
}

namespace {

// Bounds the walk to the container's last stop when it holds very many.
constexpr int kMaxStops = 256;

// Takes the window's next stop if it lies inside the container. Otherwise it focuses the container
// and steps once more, which wraps to the first stop inside. The container itself doesn't count as
// a stop.
void focus_next_within(const gui::FocusHandle& container, gui::Window& w) {
  auto before = w.focused();
  w.focus_next();
  if (container.contains_focused(w) && !container.is_focused(w)) return;
  container.focus(w);
  w.focus_next();
  if (container.contains_focused(w) && !container.is_focused(w)) return;
  // No stop was found inside, and the attempts have moved the focus, so it goes back to where it
  // was, or to nothing.
  if (before) {
    restore(gui::FocusHandle(*before), w);
  } else {
    w.blur();
  }
}

void focus_previous_within(const gui::FocusHandle& container, gui::Window& w) {
  auto before = w.focused();
  w.focus_prev();
  if (container.contains_focused(w) && !container.is_focused(w)) return;
  container.focus(w);
  // To wrap backwards, the walk goes forwards from the container and notes each stop until the
  // focus leaves or returns to the container. With stops A, B and C, `last` ends as C.
  std::optional<gui::FocusId> last;
  for (int i = 0; i < kMaxStops; ++i) {
    w.focus_next();
    if (!container.contains_focused(w) || container.is_focused(w)) break;
    last = w.focused();
  }
  if (last) {
    w.focus(gui::FocusHandle(*last));
  } else if (before) {
    restore(gui::FocusHandle(*before), w);
  } else {
    w.blur();
  }
}

}  // namespace

gui::Block& tab_navigation(gui::Block& element, const gui::FocusHandle& container) {
  element.on_action<FocusNext>(
      [container](const FocusNext&, gui::Window& w, gui::App&) { focus_next_within(container, w); });
  element.on_action<FocusPrevious>(
      [container](const FocusPrevious&, gui::Window& w, gui::App&) { focus_previous_within(container, w); });
  return element;
}

// Without a handle the focus stays where it is.
void restore(const std::optional<gui::FocusHandle>& handle, gui::Window& window) {
  if (handle) window.focus(*handle);
}

// A disabled element, or one with no handler, gets no click listener at all.
gui::Block& clickable(gui::Block& element, bool disabled, SharedClick handler) {
  if (disabled || !handler) return element;
  element.on_click([handler](const gui::ClickEvent& e, gui::Window& w, gui::App& app) { (*handler)(e, w, app); });
  return element;
}

std::vector<gui::BoxShadow> focus_ring_inset(gui::Hsla c) { return {gui::BoxShadow{c, {0, 0}, 0, 2, true}}; }

gui::Block shell(std::string id, gui::Hsla focus_color, const ShellStyle& style, bool interactive) {
  gui::Block b;
  b.id(std::move(id));
  // The border takes its one pixel even when transparent, so a focus border can appear without
  // shifting the content.
  b.border(1, style.rest.border ? color(*style.rest.border) : gui::transparent());
  if (style.rest.fill) b.background(color(*style.rest.fill));
  b.text_color(color(style.rest.text));
  // A shell that isn't interactive keeps only its resting look: no tab stop, pointer cursor,
  // hover, pressed or focus style.
  if (!interactive) return b;
  b.focusable().tab_stop(true).cursor(gui::CursorStyle::PointingHand);
  gui::PaintRefinement hover, pressed;
  hover.text_color = color(style.hover.text);
  if (style.hover.fill) hover.background = gui::Background::solid(color(*style.hover.fill));
  pressed.text_color = color(style.pressed.text);
  if (style.pressed.fill) pressed.background = gui::Background::solid(color(*style.pressed.fill));
  b.hover([hover](gui::PaintRefinement& r) { r = hover; });
  b.active([pressed](gui::PaintRefinement& r) { r = pressed; });
  // The ring goes outside only around a fully opaque resting fill; with no fill, or an alpha such
  // as 0x80, it is drawn inset.
  bool outside = style.rest.fill && ui_tokens::alpha(*style.rest.fill) == 0xff;
  std::vector<gui::BoxShadow> ring = outside
                                         ? std::vector<gui::BoxShadow>{gui::BoxShadow{focus_color, {0, 0}, 0, 2, false}}
                                         : focus_ring_inset(focus_color);
  std::optional<gui::Hsla> border;
  if (style.focus_border) border = color(*style.focus_border);
  b.focus_visible([ring, border](gui::PaintRefinement& r) {
    r.shadows = ring;
    if (border) r.border_color = *border;
  });
  return b;
}

gui::Block glyph(icon::Icon which, int size_code, std::string group, gui::Hsla c, gui::Hsla hover_color) {
  gui::Block b = icon::icon(which, size_code, c);
  // The hover colour follows the named group, so the glyph changes when the pointer is anywhere on
  // that group. Equal colours need no refinement.
  if (!(hover_color == c)) {
    b.group_hover(std::move(group), [hover_color](gui::PaintRefinement& r) { r.text_color = hover_color; });
  }
  return b;
}

}  // namespace ui_kit::primitives
