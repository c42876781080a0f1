// The sidebar's notice of an update on offer: where its download and
// install stand, and one button for the next step (open the download page,
// download, install, quit). It keeps nothing: each render reads the offer
// and the fetch state afresh.
#include <fmt/format.h>

#include "account/addresses.h"
#include "korvale-desktop/updates/fetch.h"
#include "korvale-desktop/updates/state.h"
#include "korvale-desktop/workbench/actions.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {
namespace {

namespace button = ui_kit::primitives::button;
namespace fetch = updates::fetch;
using ui_kit::icon::Icon;

constexpr ui_kit::TextRole kNoticeRole{12, 1.4f, 500, ui_kit::Family::Sans};

enum class Step { Open, GetIt, Install, Busy, Quit };

struct Notice {
  std::string text;
  std::string label;  // accessible
  std::string button;
  Step step = Step::Busy;
  std::string link;  // Open
};

Notice notice_for(const updates::Offer& offer, const std::string& download_page) {
  const bool rollback = offer.kind == updates::Offer::Kind::Rollback;
  if (!updates::install_path()) {
    std::string text = rollback ? fmt::format("This version was withdrawn · Get {}", offer.version)
                                : fmt::format("Korvale {} is available · Download", offer.version);
    return {text, text, "Download", Step::Open, rollback ? offer.artifact.url : download_page};
  }
  const updates::Fetch state = updates::fetch_state();
  const bool ours = updates::version_of(state) == offer.version;
  auto same = [](std::string text, std::string button, Step step) { return Notice{text, text, std::move(button), step, {}}; };
  if (ours) {
    if (const auto* d = std::get_if<fetch::Downloading>(&state)) {
      const std::uint64_t percent = d->done * 100 / (d->total == 0 ? 1 : d->total);
      return same(fmt::format("Downloading Korvale {} · {}%", offer.version, percent), "Downloading", Step::Busy);
    }
    if (std::holds_alternative<fetch::Ready>(state)) {
      return same(fmt::format("Restart to update to {}", offer.version), "Install", Step::Install);
    }
    if (const auto* f = std::get_if<fetch::Failed>(&state)) {
      return {"The update failed · Try again", fmt::format("The update failed: {}. Try again", f->message), "Get it",
              Step::GetIt, {}};
    }
    if (const auto* i = std::get_if<fetch::Installed>(&state); i && i->quit_needed) {
      return {fmt::format("Korvale {} is installed · Quit", offer.version),
              fmt::format("Korvale {} is installed. Quit and open Korvale again to finish", offer.version), "Quit",
              Step::Quit, {}};
    }
    if (std::holds_alternative<fetch::Installing>(state) || std::holds_alternative<fetch::Installed>(state)) {
      return same(fmt::format("Installing Korvale {}…", offer.version), "Installing", Step::Busy);
    }
  }
  return same(rollback ? fmt::format("This version was withdrawn · Install {}", offer.version)
                       : fmt::format("Korvale {} is available · Install", offer.version),
              "Get it", Step::GetIt);
}

}  // namespace

std::optional<gui::Element> Workbench::update_offer(gui::Cx<Workbench>& cx) {
  const auto offer = updates::offer();
  if (!offer) return std::nullopt;
  Notice n = notice_for(*offer, download_page_);
  if (n.step == Step::Busy) {
    // The label follows the state as it is now, which may have moved on.
    const updates::Fetch now = updates::fetch_state();
    n.button = std::holds_alternative<fetch::Installing>(now) || std::holds_alternative<fetch::Installed>(now)
                   ? "Installing"
                   : "Downloading";
  }
  const auto& p = *palette_;
  const bool warn = offer->kind == updates::Offer::Kind::Rollback ||
                    std::holds_alternative<fetch::Failed>(updates::fetch_state());
  const auto colour = ui_kit::color(warn ? p.danger_subtle_on : p.accent);

  gui::Block notice = gui::block();
  notice.id("update-offer")
      .role(gui::Role::Status, n.label)
      .row()
      .items_center()
      .gap(6)
      .padding({4, 6, 4, 6})
      .min_height(gui::Length::px(28))
      .margin({0, 0, 4, 0});
  gui::Block icon = gui::svg(std::string(ui_kit::icon::path(warn ? Icon::Warning : Icon::Info)));
  icon.size(16).flex_none().text_color(colour);
  notice.child(std::move(icon));
  gui::Label text = gui::label(n.text);
  ui_kit::role_style(text, kNoticeRole);
  text.color(colour);
  gui::Block words = gui::block();
  words.flex_1().truncate().child(std::move(text));
  notice.child(std::move(words));
  notice.child(button::button("update-offer-go", n.button, p)
                   .name(n.label)
                   .disabled(n.step == Step::Busy)
                   .on_click(cx.listener([step = n.step, link = n.link, offer = *offer](
                                             Workbench& wb, const gui::ClickEvent&, gui::Window& window,
                                             gui::Cx<Workbench>& cx) {
                     switch (step) {
                       case Step::Open:
                         cx.app().open_url(link);
                         return;
                       case Step::Busy:
                         return;
                       case Step::Quit:
                         window.dispatch_action(actions::Quit{});
                         return;
                       case Step::GetIt:
                         updates::start_fetch(offer.version, offer.artifact);
                         wb.watch_update(cx);
                         break;
                       case Step::Install:
                         if (updates::hand_over()) wb.watch_update(cx);
                         break;
                     }
                     cx.notify();
                   })));
  return notice;
}

}  // namespace korvale_desktop::workbench
