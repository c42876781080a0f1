// The while-you-were-away card in the canvas's top-left corner: agent by
// agent, what their terminals recorded during the user's absence, until
// the user dismisses it. Drawn from the surface's away record.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::banners {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

}  // namespace

void Banners::dismiss_away() {
  away.reset();
  if (needs_you_) needs_you_->dismiss_away();
}

std::optional<gui::Element> Banners::away_view() {
  // The canvas's record, when it holds one, is the one shown.
  if (auto held = needs_you_ ? needs_you_->away_record() : std::nullopt) away = std::move(*held);
  if (!away) return std::nullopt;
  const auto pal = document_->palette();
  const auto& radii = ui_tokens::radii();
  // Label and title read the same moment, so they agree within a frame.
  const std::string since = needs_you_ ? needs_you_->ago(away->since_ms) : std::string();
  gui::Block card;
  card.id("away")
      .role(gui::Role::Group, fmt::format("While you were away, since {}", since))
      .width(380)
      .max_height(gui::Length::px(420))
      .overflow_y_scroll()
      .padding(12)
      .column()
      .gap(8)
      .background(ui_kit::color(pal.overlay))
      .border(1, ui_kit::color(pal.border))
      .radius(radii.frame);
  gui::Block dismiss;
  dismiss.id("away-dismiss")
      .role(gui::Role::Button, "Dismiss")
      .px(8)
      .radius(radii.sm)
      .cursor(gui::CursorStyle::PointingHand)
      .hover([h = ui_kit::color(pal.hover)](gui::PaintRefinement& p) { p.background = gui::Background::solid(h); })
      .on_click([reach = reach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        if (!reach) return;
        reach(
            [](Banners& b) -> std::optional<BannerEvent> {
              b.dismiss_away();
              return std::nullopt;
            },
            w, app);
      })
      .child(gui::label("Dismiss").size(12).color(ui_kit::color(pal.text_faint)));
  card.child(gui::block()
                 .row()
                 .items_center()
                 .justify_between()
                 .child(gui::block()
                            .id("away-title")
                            .role(gui::Role::Heading, fmt::format("While you were away · since {}", since))
                            .child(gui::label(fmt::format("While you were away · since {}", since))
                                       .size(12)
                                       .weight(600)
                                       .color(ui_kit::color(pal.text))))
                 .child(std::move(dismiss)));
  for (size_t i = 0; i < away->entries.size(); ++i) {
    const auto& entry = away->entries[i];
    // Two agents of one name would share an id; the second one and later
    // carry their place in the list.
    bool repeated = false;
    for (size_t j = 0; j < i; ++j) repeated = repeated || away->entries[j].name == entry.name;
    gui::Block column;
    column.id(repeated ? fmt::format("away-{}-{}", entry.name, i + 1) : fmt::format("away-{}", entry.name))
        .role(gui::Role::ListItem, fmt::format("{}: {}", entry.name, joined(entry.lines)))
        .column()
        .gap(2)
        .child(gui::label(entry.name).size(12).color(ui_kit::color(pal.text)));
    for (const std::string& line : entry.lines) {
      column.child(gui::label(line).size(12).color(ui_kit::color(pal.text_secondary)));
    }
    card.child(std::move(column));
  }
  return gui::block().absolute().top(50).left(16).child(std::move(card));
}

}  // namespace korvale_desktop::canvas::surface::banners
