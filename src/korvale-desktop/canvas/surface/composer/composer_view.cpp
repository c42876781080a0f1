/*
 * Builds the composer's card as an element tree from a snapshot of what the composer shows, and
 * keeps nothing between draws. composer_card puts the header first, then the offer list and the
 * attachment chips when there are any, and the given field last. Rows and chips know their entry
 * only by its index in that snapshot, and a click passes the index to the matching callback. The
 * callbacks are copied into the handlers, which run long after the build has returned.
 */
#include "korvale-desktop/canvas/surface/composer/composer_view.h"

#include <fmt/format.h>

#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface {
namespace {

gui::Hsla c(uint32_t rgba) { return ui_kit::color(rgba); }

// Called only with at least one offer, so it never draws an empty frame.
gui::Element mention_list(const ComposerShown& shown, const ui_tokens::Palette& pal, const ComposerClicks& clicks) {
  gui::Block list;
  list.id("composer-mentions")
      .role(gui::Role::List, "Notes and agents to name")
      .column()
      .py(4)
      .radius(ui_tokens::radii().menu)
      .border(1, c(pal.border))
      .background(c(pal.raised));
  for (std::size_t i = 0; i < shown.offers.size(); ++i) {
    const auto& offer = shown.offers[i];
    gui::Block row;
    // The id comes from the position, not the name, so two offers with the same name still get
    // distinct ids: the first two rows are "composer-mention0" and "composer-mention1".
    row.id(fmt::format("composer-mention{}", i))
        .role(gui::Role::ListItem, fmt::format("{} ({})", offer.name, offer.kind))
        .px(8)
        .py(4)
        .row()
        .items_center()
        .justify_between()
        .text_size(12)
        .text_color(c(pal.text))
        .cursor(gui::CursorStyle::PointingHand)
        .hover([h = c(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
        .on_click([pick = clicks.offer, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) { pick(i, w, app); })
        .child(gui::label(fmt::format("@{}", offer.name)))
        .child(gui::label(offer.kind).size(11).color(c(pal.text_faint)));
    // The selected row rests in the hover colour, so keyboard selection and pointer look alike. A
    // selected index past the end marks no row.
    if (i == shown.selected) row.background(c(pal.hover));
    list.child(std::move(row));
  }
  return list;
}

// The whole chip is the remove button, not just its close icon, which is why the role's label says
// "Remove" and the path.
gui::Element attachment_chips(const ComposerShown& shown, const ui_tokens::Palette& pal,
                              const ComposerClicks& clicks) {
  gui::Block chips;
  chips.row().flex_wrap().gap(6);
  // Indexes hold for this draw only: with three chips, removing number 1 makes the former number 2
  // the new number 1 on the next draw.
  for (std::size_t i = 0; i < shown.attachments.size(); ++i) {
    const auto& path = shown.attachments[i];
    chips.child(
        gui::block()
            .id(fmt::format("composer-attachment{}", i))
            .role(gui::Role::Button, fmt::format("Remove {}", path))
            .px(8)
            .py(2)
            .row()
            .items_center()
            .gap(4)
            .radius(ui_tokens::radii().chip)
            .background(c(pal.input))
            .text_size(11)
            .text_color(c(pal.text))
            .cursor(gui::CursorStyle::PointingHand)
            .hover([h = c(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
            .on_click([drop = clicks.attachment, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
              drop(i, w, app);
            })
            .child(gui::label(path))
            .child(ui_kit::icon::icon(ui_kit::icon::Icon::Close, 0, c(pal.text_muted))));
  }
  return chips;
}

}  // namespace

std::string composer_hint() { return fmt::format("Enter sends · {} new line · Esc keeps the draft", "Shift+Enter"); }

// Takes field and clicks by value: the field is moved into the card, and each handler copies the
// one callback it needs.
gui::Element composer_card(const ComposerShown& shown, const ui_tokens::Palette& pal, gui::Element field,
                           ComposerClicks clicks) {
  gui::Block header;
  header.row().items_center().gap(8);
  // The title takes the space the button and the hint leave. The zero minimum width lets it shrink
  // below its text, so a long list of names is truncated and does not push the others out.
  header.child(gui::block()
                   .id("composer-title")
                   .flex_1()
                   .min_width(gui::Length::px(0))
                   .overflow_hidden()
                   .truncate()
                   .text_size(12)
                   .text_color(c(pal.text))
                   .child(gui::label(fmt::format("Prompt · {}", shown.names)).truncate()));
  // Without can_attach the button is left out, not greyed, so "composer-attach" can't be found or
  // clicked.
  if (shown.can_attach) {
    header.child(gui::block()
                     .id("composer-attach")
                     .role(gui::Role::Button, "Attach files")
                     .flex_none()
                     .px(8)
                     .py(2)
                     .radius(ui_tokens::radii().sm)
                     .text_size(11)
                     .text_color(c(pal.text))
                     .cursor(gui::CursorStyle::PointingHand)
                     .hover([h = c(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
                     .on_click([attach = clicks.attach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                       attach(w, app);
                     })
                     .child(gui::label("Attach files…")));
  }
  // flex_none keeps the hint at its full width; the title gives way first.
  header.child(gui::block().flex_none().child(gui::label(composer_hint()).size(11).color(c(pal.text_faint))));

  // The card is 760 px wide but at most 92 % of its layer: in a layer 800 px wide that makes 736,
  // in one of 1440 the 760 stands.
  gui::Block card = ui_kit::primitives::overlay_card(pal);
  card.id("composer")
      .role(gui::Role::Dialog, fmt::format("Prompt {}", shown.names))
      .width(760)
      .max_width(gui::Length::percent(92))
      .padding(16)
      .column()
      .gap(6)
      .shadow({gui::BoxShadow{gui::black(0.4f), {0, 8}, 24, 0, false}})
      // A press on the card is the composer's, never the canvas's below.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); })
      .child(std::move(header));
  // Empty parts are not added at all, as an empty child would still take up a gap in the column.
  if (!shown.offers.empty()) card.child(mention_list(shown, pal, clicks));
  if (!shown.attachments.empty()) card.child(attachment_chips(shown, pal, clicks));
  card.child(std::move(field));

  // The layer spans the full width only to centre the card, 84 px above the bottom. Its "Modal"
  // key context surrounds the card and the field in it.
  gui::Block layer;
  layer.key_context("Modal").absolute().bottom(84).left(0).right(0).row().justify_center().child(std::move(card));
  return layer;
}

}  // namespace korvale_desktop::canvas::surface
