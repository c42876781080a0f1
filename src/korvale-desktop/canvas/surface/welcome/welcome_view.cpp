// The welcome card over an empty canvas, centred in the canvas area: its
// three steps, the chips that add a shell or an agent in the middle of the
// visible canvas, and the install help of agents that are missing.
#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/hues/hues.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/welcome/welcome.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_port.h"
#include "ui_kit/button.h"
#include "ui_kit/chip.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::canvas::surface::welcome {
namespace {

namespace chip = ui_kit::primitives::chip;
using ui_kit::icon::Icon;

constexpr ui_kit::TextRole kStepNumber{11, 1.4f, 400, ui_kit::Family::Sans};
constexpr ui_kit::TextRole kHint{11, 1.4f, 400, ui_kit::Family::Sans};

gui::Label text(std::string words, const ui_kit::TextRole& role, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(words));
  ui_kit::role_style(l, role);
  l.color(ui_kit::color(color));
  return l;
}

}  // namespace

// The port may be null, in which case view() draws nothing. The document must be set whenever the
// port gives facts, since view() reads its palette without a check.
WelcomeCard::WelcomeCard(std::shared_ptr<WelcomePort> port, std::shared_ptr<DocumentPort> document)
    : port_(std::move(port)), document_(std::move(document)) {}

std::optional<gui::Element> WelcomeCard::view() {
  const auto facts = port_ ? port_->welcome_facts() : std::nullopt;
  if (!facts) return std::nullopt;
  const auto pal = document_->palette();
  // A press that asks the surface for `event`.
  auto ask = [reach = reach](WelcomeEvent event) {
    // The handler holds its own copies of reach and the event, not the card's this pointer, and
    // can fire many times, handing over the same event each time. Because reach is copied while
    // drawing, it has to be set before view() runs; a handler built without it does nothing.
    return [reach, event = std::move(event)](const auto&, gui::Window& w, gui::App& app) {
      if (reach) reach([&](WelcomeCard&) -> std::optional<WelcomeEvent> { return event; }, w, app);
    };
  };
  // Numbers the paragraphs within one render so that their ids differ. It restarts at 0 each time,
  // so an unchanged layout keeps its ids: on a local canvas step 1 takes welcome-text0 and step 3
  // welcome-text1, while on a remote one step 3 takes 0.
  int paragraphs = 0;
  auto paragraph = [&](std::string words) {
    gui::Block b;
    // The order matters: role() reads the words before child() moves them away.
    b.id(fmt::format("welcome-text{}", paragraphs++))
        .role(gui::Role::Label, words)
        .padding(gui::Edges{0, 0, 0, 24})
        .child(text(std::move(words), ui_kit::BODY, pal.text_muted));
    return b;
  };
  // Gives back a column holding only the numbered header; the caller adds the step's body to it.
  // The title is formatted into the group's name before it is moved into the heading.
  auto step = [&](int n, std::string title) {
    gui::Block header;
    header.row()
        .items_center()
        .gap(8)
        .role(gui::Role::Group, fmt::format("Step {}: {}", n, title))
        .child(gui::block()
                   .width(24)
                   .height(24)
                   .radius(999)
                   .background(ui_kit::color(pal.hover))
                   .row()
                   .items_center()
                   .justify_center()
                   .child(text(std::to_string(n), kStepNumber, pal.text_secondary)))
        .child(text(std::move(title), ui_kit::HEADING, pal.text));
    gui::Block column;
    column.id(fmt::format("welcome-step-{}", n)).column().gap(16).child(std::move(header));
    return column;
  };

  gui::Block card = ui_kit::primitives::overlay_card(pal, 14);
  card.id("welcome")
      .role(gui::Role::Group, "Start here")
      .key_context("CanvasOverlay")
      .track_focus(focus)
      .width(520)
      .padding(24)
      .column()
      .gap(24)
      .on_mouse_down(gui::MouseButton::Left, ask(KeysToCanvas{}));
  card.child(text("Start here", ui_kit::DISPLAY, pal.text));

  gui::Block one = step(1, "Open your project");
  // A remote host wins over a project root, and the button that opens a folder appears only when
  // there is neither. Host "box" with root "/srv/app" reads "Agents work in /srv/app on box."
  if (facts->remote_host) {
    one.child(gui::block()
                  .padding(gui::Edges{0, 0, 0, 24})
                  .child(text(fmt::format("Agents work in {} on {}.", facts->remote_root, *facts->remote_host),
                              ui_kit::BODY, pal.text_muted)));
  } else if (!facts->project_root.empty()) {
    one.child(paragraph(fmt::format("Agents work in {}.", facts->project_root)));
  } else {
    one.child(paragraph("Agents work in the project folder of this canvas."));
    one.child(gui::block()
                  .row()
                  .padding(gui::Edges{0, 0, 0, 24})
                  .child(ui_kit::primitives::button::button("welcome-open", "Open a project folder…", pal)
                             .on_click(ask(OpenProject{}))));
  }
  card.child(std::move(one));

  gui::Block chips;
  chips.row().flex_wrap().gap(6);
  // The shell chip comes first and does not depend on the facts, so the step has something to add
  // even when no agent is offered.
  chips.child(chip::chip("welcome-shell", "Terminal", pal)
                  .icon(Icon::Terminal)
                  .icon_color(shell_dot(pal.canvas))
                  .on_click(ask(AddNode{model::node::preset::Shell{}})));
  // Read once, so that all chips in this render are judged against the same instant.
  const auto now = std::chrono::steady_clock::now();
  bool missing = false;
  for (const WelcomeAgent& offered : facts->agents) {
    const std::string kind(welcome_label(offered.preset));
    auto c = chip::chip(fmt::format("welcome-{}", welcome_key(offered.preset)), kind, pal).icon(Icon::Agent);
    // An agent without a colour of its own keeps the chip's default icon colour.
    if (auto dot = hues::agent_color(pal.canvas, offered.preset)) c = std::move(c).icon_color(*dot);
    if (offered.installed) {
      c = std::move(c).on_click(ask(AddNode{offered.preset}));
      chips.child(std::move(c));
      continue;
    }
    // Also set for an agent whose machine has not answered yet, so that the chip to check again is
    // offered for it too.
    missing = true;
    // With no hint there is nothing to tell or copy, so the chip is disabled and has no tooltip.
    if (!offered.hint) {
      chips.child(chip::chip(fmt::format("welcome-{}", welcome_key(offered.preset)),
                             fmt::format("{} (not installed)", kind), pal)
                      .icon(Icon::Agent)
                      .disabled());
      continue;
    }
    // Copied comes before not seen yet, which comes before not installed, so a press shows its
    // result whatever the chip said before. There is one copied_install for the whole card:
    // copying a second agent's text takes the mark off the first.
    const bool copied = offered.copy && just_copied(copied_install, offered.preset, now);
    const std::string label = copied           ? fmt::format("{} (copied)", kind)
                              : offered.unknown ? fmt::format("{} (not seen yet)", kind)
                                                : fmt::format("{} (not installed)", kind);
    // The hint is set from here on, as the branch above has dealt with its absence. A hint
    // "Install it with: npm i -g x" that has copy text becomes "Install it with: npm i -g x —
    // press to copy"; without copy text it stands as it is.
    std::string tip = !offered.copy ? *offered.hint
                      : copied      ? std::string("Copied. Paste it in a terminal.")
                                    : fmt::format("{} — press to copy", *offered.hint);
    // The name joins label and tip, so what the tooltip says is also in the chip's name, as in
    // "Claude Code (copied). Copied. Paste it in a terminal."
    auto missing_chip = chip::chip(fmt::format("welcome-{}", welcome_key(offered.preset)), label, pal)
                            .icon(Icon::Agent)
                            .name(fmt::format("{}. {}", label, tip))
                            .tooltip(tip);
    if (!offered.copy) {
      chips.child(std::move(missing_chip).disabled());
      continue;
    }
    // Dimmed but not disabled, since a press must still copy. The preset and the text are captured
    // by value because the facts they come from are gone once view() returns.
    chips.child(std::move(missing_chip)
                    .dimmed()
                    .on_click([reach = reach, preset = offered.preset, copy = *offered.copy](
                                  const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                      // The clipboard is written before reach is checked, so the text is copied
                      // even when there is no surface to tell; only the mark on the chip needs the
                      // card.
                      app.write_clipboard(gui::ClipboardItem{copy});
                      if (!reach) return;
                      reach(
                          [&](WelcomeCard& card) -> std::optional<WelcomeEvent> {
                            // Takes the time of the press, not of the render that built the chip,
                            // so the two seconds count from the copy.
                            card.copied_install = std::pair{preset, std::chrono::steady_clock::now()};
                            return Copied{};
                          },
                          w, app);
                    }));
  }
  if (missing) {
    auto recheck =
        chip::chip("welcome-recheck", facts->checking ? "Checking…" : "Check again", pal).icon(Icon::Refresh);
    // Disabled while a look is running, so that this chip cannot ask for another one on top of it.
    if (facts->checking) {
      recheck = std::move(recheck).disabled();
    } else {
      recheck = std::move(recheck).on_click([reach = reach](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        if (!reach) return;
        reach(
            [](WelcomeCard& card) -> std::optional<WelcomeEvent> {
              // Works on the card that reach passes in. No event is returned, as the port does the
              // work and the surface has nothing to route.
              if (card.port_) card.port_->recheck_agents();
              return std::nullopt;
            },
            w, app);
      });
    }
    chips.child(std::move(recheck));
  }
  card.child(step(2, "Add an agent").child(std::move(chips)));
  card.child(step(3, "Connect them")
                 .child(paragraph("Drag from one node's edge to another. Connected agents can hand each other tasks, "
                                  "and share notes.")));
  card.child(gui::block()
                 .id("welcome-hint")
                 .role(gui::Role::Label, "Ctrl+K finds any command. Right-click the canvas for more.")
                 .child(text("Ctrl+K finds any command · Right-click the canvas for more", kHint, pal.text_faint)));

  // The outer block fills the canvas area only to centre the card. The press handler, focus and
  // key context are on the card itself, so they do not cover the space around it.
  return gui::block().absolute().top(0).left(0).size_full().row().items_center().justify_center().child(
      std::move(card));
}

}  // namespace korvale_desktop::canvas::surface::welcome
