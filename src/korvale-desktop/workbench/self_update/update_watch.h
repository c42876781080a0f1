#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/addresses.h"
#include "korvale-desktop/cloud/updates/offer_notice.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "store/paths.h"
#include "ui_tokens/palette.h"

// Self-update as the window follows it (update_watch.cpp): the answer to a
// check the user asked for, the download and install the sidebar's offer
// started, and the start of the new version once it is in place. Every
// wait is a posted timer, so the UI thread never blocks.
namespace korvale_desktop::workbench {

class UpdateWatch;
namespace sheet_hosts {
class SheetHost;
}

struct UpdateWatchDeps {
  // The window's root entity, drawn again as the download moves on.
  gui::EntityId window = 0;
  // Self-update's state and its check thread (start-up's).
  std::shared_ptr<cloud::updates::Updates> updates;
  // Where an update notice goes: the about sheet while it is open (the
  // sheets are made after the watch), else the canvas on show.
  const std::optional<sheet_hosts::SheetHost>& sheets;
  ShownCanvas& shown;
  // Where an update that cannot install itself is downloaded by hand.
  std::string download_page{account::kBuiltInDownloadPage};
  WhileOpen while_open;
};

class UpdateWatch {
 public:
  explicit UpdateWatch(UpdateWatchDeps deps)
      : deps_(std::move(deps)), back_(deps_.while_open, *this), download_page_(deps_.download_page) {}
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

  // "Check for updates": asks the check thread now and says its answer.
  void check_now(gui::App& app);
  void check_updates(gui::App& app);
  void watch_update(gui::App& app);
  void relaunch_installed(gui::App& app);
  // An update notice: to the about sheet while it is open, else to the
  // canvas.
  void notice(std::string text, gui::App& app);
  // Where an update that cannot install itself is downloaded by hand.
  void set_download_page(std::string page) { download_page_ = std::move(page); }
  const std::shared_ptr<cloud::updates::Updates>& updates() const { return deps_.updates; }

  // The sidebar's notice of an update on offer, while there is one
  // (sidebar/update_offer.cpp).
  std::optional<gui::Element> offer(const ui_tokens::Palette& p) const;

 private:
  // The offer's button: `link` for the download page, else the download
  // or the install followed.
  void take_step(cloud::updates::OfferAction step, const cloud::updates::Offer& offer, const std::string& link,
                 gui::App& app);

  UpdateWatchDeps deps_;
  BackTo<UpdateWatch> back_;
  std::string download_page_;
};

// What the watch needs of the window beyond its ports (as in
// UpdateWatchDeps), with where the state is kept and the cloud service's
// addresses, when known, to check against.
struct UpdateWatchSlice {
  std::shared_ptr<cloud::updates::Updates> updates;
  const std::optional<sheet_hosts::SheetHost>& sheets;
  ShownCanvas& shown;
  store::StateRoot root;
  std::string desktop_id;
  std::optional<account::CloudEnvironment> cloud;
};

UpdateWatch make_updates(UpdateWatchSlice slice, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
