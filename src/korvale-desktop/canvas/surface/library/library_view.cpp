// The arrangement library as drawn: the panel at the canvas's right edge,
// one card per arrangement with its miniature, name, count and buttons,
// the undo row, and the card that follows the pointer while one is dragged.
#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/library_miniature/library_miniature.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/cloud/team/team.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::library {

namespace cp = korvale_desktop::canvas::paint;
using L = ArrangementLibrary;
using Said = std::optional<LibraryNotice>;

namespace {

// The caller attaches the click handler, so a button made here does nothing on its own. `label` is
// what is drawn and `access` is the accessible name, which says more: on a card "Rename" is
// announced as "Rename" plus the arrangement's name. Without that, the same few words would repeat
// for each card with nothing to tell them apart.
gui::Block panel_button(std::string id, std::string label, std::string access, const ui_tokens::Palette& pal) {
  gui::Block b;
  b.id(std::move(id))
      .role(gui::Role::Button, std::move(access))
      .height(24)
      .px(8)
      // Whole words: four of them on a card would otherwise squeeze and wrap.
      .flex_none()
      .row()
      .items_center()
      .radius(ui_tokens::radii().sm)
      .text_size(12)
      .text_color(ui_kit::color(pal.text_muted))
      .cursor(gui::CursorStyle::PointingHand)
      .hover([bg = ui_kit::color(pal.hover), fg = ui_kit::color(pal.text)](gui::PaintRefinement& r) {
        // This closure runs on a later paint, after the call has returned, so it holds the two
        // resolved colours by value and not the palette reference.
        r.background = gui::Background::solid(bg);
        r.text_color = fg;
      })
      .child(gui::label(std::move(label)));
  return b;
}

// Gives the miniature's rectangles their colour by node kind. File trees and project files share
// one fill, and a kind without a case of its own gets the faint text colour, so a newly added kind
// still draws but is not told apart from the others that land there.
ui_tokens::Color kind_fill(model::NodeKind kind, const ui_tokens::Palette& pal) {
  switch (kind) {
    case model::NodeKind::Terminal:
      return pal.accent;
    case model::NodeKind::MarkdownNote:
      return pal.warning_fill;
    case model::NodeKind::FileTree:
    case model::NodeKind::ProjectFile:
      return pal.success_fill;
    case model::NodeKind::Portal:
      return pal.info_fill;
    default:
      return pal.text_faint;
  }
}

// The miniature is worked out once, when the box is built, and each paint reuses it through the
// shared pointer. The paint closure outlives this call, so it owns the shapes and its own copy of
// the palette and keeps no reference to the arrangement.
gui::Block miniature_box(const model::arrangement::Arrangement& arrangement, const ui_tokens::Palette& pal) {
  auto shape = std::make_shared<cp::Miniature>(cp::miniature(arrangement));
  gui::Block box;
  box.width(cp::kMiniatureWidth)
      .height(cp::kMiniatureHeight)
      .on_paint([shape, pal](gui::Bounds b, gui::Window& w, gui::App&) {
        const gui::Hsla line = ui_kit::color(pal.text_faint);
        // Lines go first so that the rectangles painted after them cover their ends.
        for (const auto& l : shape->lines) {
          w.paint_path(gui::PathPrim{
              {{b.left() + l.from.x, b.top() + l.from.y}, {b.left() + l.to.x, b.top() + l.to.y}}, 1, line});
        }
        for (const auto& r : shape->rects) {
          gui::QuadPrim q;
          // Shapes are stored relative to the box's top left corner and are shifted at paint time:
          // with the box at x 100, a rectangle at x 10 is painted at x 110. The size passes
          // through unscaled, as the box has the miniature's own width and height.
          q.bounds = {{b.left() + r.bounds.origin.x, b.top() + r.bounds.origin.y}, r.bounds.size};
          // The fading by kind applies to the fill alone; the border keeps its full colour, so a
          // faint rectangle still has a visible edge.
          q.background =
              gui::Background::solid(ui_kit::color(kind_fill(r.kind, pal)).fade(cp::miniature_opacity(r.kind)));
          q.border = gui::Edges::all(1);
          q.border_color = ui_kit::color(pal.border);
          q.radii = gui::Corners::all(2);
          w.paint_quad(q);
        }
      });
  return box;
}

}  // namespace

// Draws what follows the pointer. It uses the name and palette handed over when the drag began and
// does not look at the library, so it still draws if the listing changes during the drag.
gui::Element DragCard::render(gui::Window&, gui::Cx<DragCard>&) {
  return gui::block()
      .id("arrangement-drag")
      .role(gui::Role::Label, fmt::format("Stamp \u201c{}\u201d", name))
      .py(6)
      .px(8)
      .radius(ui_tokens::radii().card)
      .border(1, ui_kit::color(palette.accent))
      .background(ui_kit::color(palette.overlay))
      .text_size(12)
      .text_color(ui_kit::color(palette.text))
      .child(gui::label(fmt::format("Stamp \u201c{}\u201d", name)));
}

// Builds the panel anew from `listing` on each call and returns nothing while the library is
// closed. It also settles keyboard focus, for which the order matters: the focus handle must exist
// before the closed branch asks whether focus is inside the panel.
std::optional<gui::Element> ArrangementLibrary::view(gui::Window& window, gui::App& app) {
  if (!focus.valid()) focus = app.focus_handle();
  if (!listing) {
    // Closed with the keyboard inside: it goes back where it was.
    if (window.contains_focused(focus.id())) window.focus(return_to ? gui::FocusHandle(*return_to) : canvas_focus);
    return std::nullopt;
  }
  // The exchange clears the request as it reads it, so focus is taken once per request and later
  // redraws leave it where the user put it. The place to return to is noted before focus moves;
  // the other way round it would be the panel itself.
  if (std::exchange(focus_asked, false)) {
    return_to = window.focus_to_return_to();
    window.focus(focus);
  }
  // Taken as a copy, since the drag closure below needs a palette that lasts beyond this call.
  const ui_tokens::Palette pal = document_->palette();
  const auto& radii = ui_tokens::radii();
  // No team object counts as being unable to share, which leaves the share button off every card.
  const bool can_share = team_ && team_->can_share();
  // Wraps a button's action so that at click time it finds the library through `reach` and not
  // through a captured `this`. The notice an action returns, if there is one, goes back through
  // `reach`. The inner closure captures by reference, so it is valid only while the click is being
  // handled; with `reach` empty the click does nothing.
  auto on = [reach = reach](auto fn) {
    return [reach, fn](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      if (reach) reach([&](L& l) -> Said { return fn(l, w, app); }, w, app);
    };
  };

  gui::Block header;
  header.row()
      .items_center()
      .padding({0, 0, 8, 0})
      .child(gui::block().flex_1().text_color(ui_kit::color(pal.text)).child(gui::label("Arrangements")))
      .child(panel_button("arr-close", "Close", "Close arrangements", pal)
                 .on_click(on([](L& l, gui::Window&, gui::App&) -> Said {
                   // A toggle is a close here, because this button is drawn only while the library
                   // is open.
                   l.toggle();
                   return std::nullopt;
                 })));

  gui::Block cards;
  cards.id("arrangement-cards").role(gui::Role::List, "Arrangements").column().gap(8);
  if (listing->entries.empty()) {
    cards.child(gui::label("No arrangements yet. Save the canvas or a selection as one from the palette (Ctrl+K \u2192 "
                           "Save canvas as arrangement\u2026).")
                    .size(12)
                    .color(ui_kit::color(pal.text_faint)));
  }
  for (const desk::arrangements::Entry& e : listing->entries) {
    // Decides the card's buttons: a team entry gets no Rename or Delete, and its share button
    // withdraws it.
    const bool team = desk::arrangements::is_team_id(e.id);
    const std::string& name = e.arrangement.name;
    const std::string count = library::count_text(e);
    gui::Block card;
    // Element ids are built from the entry's id and not from its position, so a card keeps its
    // identity when the listing is reordered or an entry above it goes.
    card.id("arr-card-" + e.id)
        .role(gui::Role::ListItem, fmt::format("Arrangement {}, {}", name, count))
        .padding(8)
        .column()
        .gap(6)
        .radius(radii.card)
        .border(1, ui_kit::color(pal.border))
        .background(ui_kit::color(pal.raised))
        .cursor(gui::CursorStyle::OpenHand)
        .hover([accent = ui_kit::color(pal.accent)](gui::PaintRefinement& r) { r.border_color = accent; })
        .on_drag(library::ArrangementDrag{e.id, name},
                 [pal](const library::ArrangementDrag& d, gui::Point, gui::Window&, gui::App& app) {
                   // The drag carries just the id and the name. The card under the pointer needs
                   // the name, and the drop uses the id to say which arrangement to stamp.
                   return app.create<library::DragCard>(d.name, pal);
                 })
        .on_mouse_down(gui::MouseButton::Left,
                       [reach = reach, id = e.id](const gui::MouseDownEvent& m, gui::Window& w, gui::App& app) {
                         // Each further click of a quick series stamps once more.
                         if (m.click_count < 2 || !reach) return;
                         // No point is passed, as with the Stamp button; a drop on the canvas is
                         // the way to choose the exact place.
                         reach([&](L& l) -> Said { return l.stamp_at(id, std::nullopt); }, w, app);
                       })
        .child(miniature_box(e.arrangement, pal));
    // There is a single rename at a time, so at most the card with that id shows the field in
    // place of its name and count. Its buttons stay below.
    if (listing->renaming && listing->renaming->id == e.id) {
      card.child(gui::block()
                     .height(28)
                     .px(6)
                     .row()
                     .items_center()
                     .radius(radii.input)
                     .border(1, ui_kit::color(pal.accent))
                     .background(ui_kit::color(pal.canvas))
                     .child(gui::block().flex_1().child(gui::view(listing->renaming->field))));
    } else {
      // The zero minimum width lets the name shrink and be truncated; otherwise a long name would
      // push the count out of the card.
      card.child(gui::block()
                     .row()
                     .items_end()
                     .gap(6)
                     .child(gui::block()
                                .flex_1()
                                .min_width(gui::Length::px(0))
                                .text_color(ui_kit::color(pal.text))
                                .child(gui::label(name).truncate()))
                     .child(gui::label(count).size(12).color(ui_kit::color(pal.text_faint))));
    }
    gui::Block buttons;
    buttons.row().gap(2).child(
        panel_button("arr-stamp-" + e.id, "Stamp", "Stamp " + name, pal)
            .on_click(on([id = e.id](L& l, gui::Window&, gui::App&) -> Said { return l.stamp_at(id, std::nullopt); })));
    if (!team) {
      buttons.child(panel_button("arr-rename-" + e.id, "Rename", "Rename " + name, pal)
                        .on_click(on([id = e.id](L& l, gui::Window& w, gui::App& app) -> Said {
                          l.start_rename(id, w, app);
                          return std::nullopt;
                        })));
      buttons.child(panel_button("arr-delete-" + e.id, "Delete", "Delete " + name, pal)
                        .on_click(on([id = e.id](L& l, gui::Window&, gui::App&) { return l.remove(id); })));
    }
    if (can_share) {
      buttons.child(panel_button("arr-share-" + e.id, team ? "Stop sharing" : "Share",
                                 (team ? "Stop sharing " : "Share ") + name + " with the team", pal)
                        .on_click(on([id = e.id, team](L& l, gui::Window& w, gui::App& app) {
                          // `team` is the value from when the card was drawn, so the action
                          // follows what the button said.
                          return l.share(id, team, w, app);
                        })));
    }
    card.child(std::move(buttons));
    cards.child(std::move(card));
  }

  // The panel is a column in which the card list alone scrolls: it takes the spare height and may
  // shrink to zero, while the heading, hint, notice and undo row keep theirs. The right margin and
  // width are the same constants that arrangement_dropped uses to ignore drops over the panel, so
  // the two must change together.
  gui::Block panel = ui_kit::primitives::overlay_card(pal, radii.frame);
  panel.id("arrangement-library")
      .role(gui::Role::Group, "Arrangement library")
      .track_focus(focus)
      // Escape closes it; in a rename the field's own Escape ends the rename.
      .on_key_down([reach = reach](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        // Escape with a modifier held is left for others to handle.
        if (e.keystroke.key != "escape" || e.keystroke.modifiers.any() || !reach) return;
        reach(
            [&](L& l) -> Said {
              // During a rename this returns before the event is stopped and leaves the panel
              // open. The event is stopped just when the panel itself acts on it, so that the same
              // key press does not also reach what lies behind.
              if (!l.listing || l.listing->renaming) return std::nullopt;
              w.stop_propagation();
              l.toggle();
              return std::nullopt;
            },
            w, app);
      })
      .absolute()
      .top(50)
      .right(library::kPanelMargin)
      .bottom(80)
      .width(library::kPanelWidth)
      .padding(12)
      .column()
      .child(std::move(header))
      .child(gui::block()
                 .padding({0, 0, 8, 0})
                 .child(gui::label("Drag one onto the canvas, or double-click it.")
                            .size(12)
                            .color(ui_kit::color(pal.text_faint))))
      .child(gui::block()
                 .id("arrangement-scroll")
                 .flex_1()
                 .min_height(gui::Length::px(0))
                 .overflow_y_scroll()
                 .child(std::move(cards)));
  // The notice sits outside the scrolling list, so it stays in view however far the cards are
  // scrolled. The status role carries the same text for assistive technology.
  if (listing->notice) {
    panel.child(gui::block()
                    .id("arr-sync-notice")
                    .role(gui::Role::Status, *listing->notice)
                    .padding({8, 0, 0, 0})
                    .text_size(12)
                    .text_color(ui_kit::color(pal.text_muted))
                    .child(gui::label(*listing->notice)));
  }
  if (listing->undo) {
    // One string serves as both the announced status and the visible label, which may be
    // truncated.
    const std::string status = library::undo_text(*listing->undo);
    panel.child(gui::block()
                    .row()
                    .items_center()
                    .gap(8)
                    .padding({8, 0, 0, 0})
                    .child(gui::block()
                               .id("arr-undo-status")
                               .role(gui::Role::Status, status)
                               .flex_1()
                               .min_width(gui::Length::px(0))
                               .text_size(12)
                               .text_color(ui_kit::color(pal.text_muted))
                               .child(gui::label(status).truncate()))
                    .child(panel_button("arr-undo", "Undo", "Undo", pal).on_click(on([](L& l, gui::Window&, gui::App&) {
                      // The result of the undo is returned as a notice, so a failure can be told
                      // to the user.
                      return l.undo_last();
                    }))));
  }
  return panel;
}

}  // namespace korvale_desktop::canvas::surface::library
