/*
 * Keeps the state of a dark and a light panel and draws both side by side. The constructor fills
 * each PanelState and creates its text fields, and render builds the root and then one sheet per
 * panel from that state. Every entry of sections() is drawn into the sheet with an Act, through
 * which handlers change the panel by index and ask for a redraw. Index 0 is dark and index 1 is
 * light throughout.
 */
#include "ui_kit/gallery/gallery_view.h"

#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/gallery/sections.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::gallery {

using ui_kit::color;
namespace button = ui_kit::primitives::button;

// The theme is moved into theme_ first, so the body must take the palettes from the member and not
// from the emptied parameter.
GalleryView::GalleryView(gui::Cx<GalleryView>& cx, ui_tokens::Theme theme)
    : theme_(std::move(theme)), root_focus_(cx.focus_handle()) {
  for (size_t i = 0; i < 2; ++i) {
    PanelState& s = panels[i];
    s.prefix = i == 0 ? "dark" : "light";
    s.palette = i == 0 ? theme_.dark : theme_.light;
    s.focus = cx.focus_handle();
    // The fields are entities owned through handles in the panel state, so their text survives
    // while the elements around them are rebuilt on each render.
    s.name = cx.create<ui_kit::text_field::TextField>("Reviewer", 64, s.palette, 13.f);
    s.password = cx.create<ui_kit::text_field::TextField>("", 256, s.palette, 13.f);
    s.notes = cx.create<ui_kit::text_area_field::TextAreaField>(
        "Review the branch before it lands.\n    Keep the tests green.", 5, s.palette, 13.f);
    cx.app().batch([&] {
      s.name.update(cx.app(), [](auto& f, auto&) { f.with_label("Agent name"); });
      s.password.update(cx.app(), [](auto& f, auto&) {
        f.with_label("Password");
        f.masked = true;
      });
      s.notes.update(cx.app(), [](auto& f, auto&) {
        f.with_label("Role instructions")
            .with_placeholder("Say what this role does")
            .with_min_rows(3)
            .with_paragraphs();
      });
    });
  }
  // Typing reaches the view: its status line counts the changes.
  for (size_t i = 0; i < 2; ++i) {
    // Each panel fills three slots: 0 to 2 for dark, 3 to 5 for light. The handler captures the
    // index and gets the view passed in, so it holds no pointer into panels. Only Changed events
    // count; other kinds just redraw.
    subscriptions_[i * 3] = cx.subscribe(panels[i].name, [i](GalleryView& v, const auto& e, auto& c) {
      if (e.kind == ui_kit::text_field::TextFieldEvent::Changed) ++v.panels[i].clicks;
      c.notify();
    });
    subscriptions_[i * 3 + 1] =
        cx.subscribe(panels[i].password, [](GalleryView&, const auto&, auto& c) { c.notify(); });
    subscriptions_[i * 3 + 2] = cx.subscribe(panels[i].notes, [](GalleryView&, const auto&, auto& c) { c.notify(); });
  }
}

gui::Element GalleryView::panel(size_t index, gui::Window& window, gui::Cx<GalleryView>& cx) {
  PanelState& s = panels[index];
  const auto& p = s.palette;
  // Handlers get a weak reference, so elements that hold them do not keep the view alive.
  Act act(cx.weak(), index);
  gui::Block sheet;
  // The prefix keeps the ids of the two panels apart. flex_1 with a minimum width of 0 lets both
  // panels share the window evenly even when their content is wider, and content that is too tall
  // scrolls.
  sheet.id(s.prefix + "-sheet")
      .key_context(kKeyContext)
      .track_focus(s.focus)
      .role(gui::Role::Dialog, s.prefix == "dark" ? "Dark" : "Light")
      .column()
      .gap(14)
      .padding(20)
      .flex_1()
      .h_full()
      .min_width(gui::Length::px(0))
      .background(color(p.base))
      .text_color(color(p.text))
      .overflow_y_scroll();
  // Uses the handle tracked by the sheet above, which ties Tab handling to this panel and keeps it
  // from crossing into the other one.
  ui_kit::primitives::tab_navigation(sheet, s.focus);
  gui::Block title;
  title.text_color(color(p.text)).child(s.prefix == "dark" ? "Dark" : "Light");
  ui_kit::role_style(title, ui_kit::TITLE);
  sheet.child(std::move(title));
  for (const Section& section : sections()) {
    gui::Block caption;
    caption.text_color(color(p.text_faint)).child(section.name);
    ui_kit::role_style(caption, ui_kit::CAPTION);
    sheet.child(std::move(caption));
    sheet.child(section.build(s, act, window));
  }
  // Sheet motion: a small sheet that rises in and sinks away.
  gui::Block motion;
  // Holds at least 120 px free even while the small sheet is gone, so opening it shifts the layout
  // less.
  motion.id(s.prefix + "-motion").column().gap(8).min_height(gui::Length::px(120));
  motion.child(button::button(s.prefix + "-open-sheet", "Open a sheet", p).on_click(act.click([](PanelState& st) {
    st.sheet.open();
  })));
  // Testing for Gone rather than for an open state keeps the sheet in the tree while it is
  // Leaving; otherwise it would vanish before its exit motion could play.
  if (s.sheet.state != ui_kit::motion::SheetState::Gone) {
    gui::Block small;
    small.id(s.prefix + "-small-sheet")
        .role(gui::Role::Dialog, "Small sheet")
        .column()
        .gap(8)
        .padding(12)
        .width(260)
        .radius(ui_tokens::radii().modal)
        .background(color(p.overlay))
        .border(1, color(p.border))
        .shadow(ui_kit::shadow(8, 24, 0.35f))
        .child("A sheet arrives with a short rise.")
        .child(button::button(s.prefix + "-close-sheet", "Close", p)
                   .on_click([act, index](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                     // Goes through apply instead of click because dismiss also needs the view's
                     // context.
                     act.apply(app, [index](PanelState& st, gui::Cx<GalleryView>& c) {
                       // The sheet is looked up again from the view by index, so nothing keeps a
                       // reference to it beyond this call.
                       st.sheet.dismiss(
                           c, [index](GalleryView& v) -> ui_kit::motion::Sheet& { return v.panels[index].sheet; });
                     });
                   }));
    motion.child(ui_kit::motion::sheet_motion(window, std::move(small), s.prefix + "-small-sheet",
                                              s.sheet.state == ui_kit::motion::SheetState::Leaving));
  }
  sheet.child(std::move(motion));
  return sheet;
}

gui::Element GalleryView::render(gui::Window& window, gui::Cx<GalleryView>& cx) {
  // Before anything has focus, Tab starts at the first control.
  gui::Block root;
  // The root has its own focus handle beside those of the sheets, so keys have a place to go while
  // no panel holds focus.
  root.id("gallery").key_context(kKeyContext).track_focus(root_focus_).row().size_full();
  ui_kit::primitives::tab_navigation(root, root_focus_);
  return root.child(panel(0, window, cx)).child(panel(1, window, cx));
}

}  // namespace ui_kit::gallery
