// The sidebar's notice of an update on offer: where its download and
// install stand, and one button for the next step (open the download page,
// download, install, quit). It keeps nothing: each render reads the offer
// and the fetch state afresh.
#include <fmt/format.h>

#include "account/addresses.h"
#include "korvale-desktop/cloud/updates/fetch.h"
#include "korvale-desktop/cloud/updates/offer_notice.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/foot_notice/foot_notice.h"
#include "korvale-desktop/workbench/self_update/update_watch.h"
#include "ui_kit/button.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

namespace button = ui_kit::primitives::button;
namespace fetch = cloud::updates::fetch;
using ui_kit::icon::Icon;

using Step = cloud::updates::OfferAction;

}  // namespace

// Builds the notice from the current offer, or gives nullopt when there is none, so the caller
// draws nothing.
std::optional<gui::Element> UpdateWatch::offer(const ui_tokens::Palette& p) const {
  cloud::updates::Updates& updates = *deps_.updates;
  const auto offer = updates.offer();
  if (!offer) return std::nullopt;
  cloud::updates::OfferNotice n =
      cloud::updates::offer_notice(*offer, updates.install_path().has_value(), updates.fetch_state(), download_page_);
  // The fetch state is read a second time here. If a download turned into an install after
  // offer_notice read it, the button says "Installing", not "Downloading". Installed also reads
  // "Installing", and any other state falls back to "Downloading".
  if (n.action == Step::Busy) {
    // The label follows the state as it is now, which may have moved on.
    const cloud::updates::Fetch now = updates.fetch_state();
    n.button = std::holds_alternative<fetch::Installing>(now) || std::holds_alternative<fetch::Installed>(now)
                   ? "Installing"
                   : "Downloading";
  }
  gui::Block notice = foot_notice({.id = "update-offer",
                                   .label = n.label,
                                   .icon = n.warn ? Icon::Warning : Icon::Info,
                                   .colour = n.warn ? p.danger_subtle_on : p.accent,
                                   .text = n.text,
                                   .text_id = "update-offer-text",
                                   .whole = n.whole});
  // A busy step leaves the button in place but disabled, so a second click cannot start the same
  // work again. The handler copies the step, link and offer, so a click acts on what this render
  // showed, even if the offer has changed since.
  notice.child(button::button("update-offer-go", n.button, p)
                   .name(n.label)
                   .disabled(n.action == Step::Busy)
                   .on_click([back = back_, step = n.action, link = n.link, offer = *offer](
                                 const gui::ClickEvent&, gui::Window& window, gui::App& app) {
                     // Quitting is dispatched as a window action, so it has to happen here:
                     // take_step is given the app but no window.
                     if (step == Step::Quit) {
                       window.dispatch_action(actions::Quit{});
                       return;
                     }
                     back(app, [&](UpdateWatch& w, gui::App& in) { w.take_step(step, offer, link, in); });
                   }));
  return notice;
}

// Carries out the step the clicked button stood for. Steps that touch the fetch state break out of
// the switch to the redraw at the end; the others return early.
void UpdateWatch::take_step(cloud::updates::OfferAction step, const cloud::updates::Offer& offer,
                            const std::string& link, gui::App& app) {
  switch (step) {
    case Step::Open:
      app.open_url(link);
      return;
    case Step::Busy:
      return;
    case Step::Quit:
      // The click handler has already dealt with Quit, so the button never brings it this far.
      return;
    case Step::GetIt:
      // The fetch is started before it is watched, and the redraw below then shows the new state.
      cloud::updates::start_fetch(*deps_.updates, offer.version, offer.artifact);
      watch_update(app);
      break;
    case Step::Install:
      // Watching begins only if the hand-over succeeds; the window is redrawn either way, so the
      // notice reflects whatever state a failure left.
      if (cloud::updates::hand_over(*deps_.updates)) watch_update(app);
      break;
  }
  app.notify(deps_.window);
}

}  // namespace korvale_desktop::workbench
