#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/addresses.h"
#include "korvale-desktop/machines/terminal_hub/host_service_face.h"
#include "korvale-desktop/workbench/settings/settings_event.h"
#include "korvale-desktop/workbench/support/support_environment.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "store/paths.h"

// The main window's sheets, one row a sheet in one table (sheet_rows.cpp):
// how it is made, what opens it (a request of the canvas surface on show,
// a settings sheet row), and what its own events ask for. The keyboard
// goes back where it was when a sheet closes; each sheet's card holds it
// meanwhile. Adding a sheet is one row there and its folder.
//
//   sheets_.emplace(app, window, deps);      // the sheets made with the window
//   sheets_->hear(surface_.id());            // each canvas surface shown
//   sheets_->open(sheet_hosts::Sheet::Privacy);
//   sheets_->draw(root);                     // every frame, above the canvas
namespace audit {
class Action;
}
namespace ui_tokens {
struct Palette;
}
namespace korvale_desktop::cloud::companion {
struct Shared;
}
namespace korvale_desktop::cloud::sign_in {
class SignInState;
}
namespace korvale_desktop::cloud::sync {
class SyncWorker;
}
namespace korvale_desktop::cloud::team {
class Team;
}
namespace korvale_desktop::cloud::telemetry {
struct Telemetry;
}
namespace korvale_desktop::crew::accounts {
class Accounts;
}
namespace korvale_desktop::crew::caps {
class Caps;
}
namespace korvale_desktop::crew::manifests {
class InForce;
}
namespace korvale_desktop::crew::policy {
class Policy;
}
namespace korvale_desktop::crew::roles {
class Roles;
}
namespace korvale_desktop::desk::data_move {
class HandOver;
}
namespace korvale_desktop::desk::settings {
class Store;
}
namespace korvale_desktop::statistics::sheet {
struct Project;
}
namespace korvale_desktop::statistics::worker {
class Service;
}

namespace korvale_desktop::workbench::sheet_hosts {

// The window's sheets, in the order they are drawn: a later one lies above
// (the settings sheet below the sheets it opens).
enum class Sheet : std::uint8_t { Accounts, Settings, Stats, Support, About, Companion, Privacy, Roles, Account, Team, Sync };
inline constexpr std::size_t kSheetCount = 11;

// What the sheets are made of (start-up's stores, handed through the
// workbench) and what they ask of the window itself.
struct SheetDeps {
  store::StateRoot root;
  machines::terminal_hub::HostService hub;
  std::function<void(audit::Action)> audit;
  support::SupportEnvironment support;
  std::string desktop_id;
  // The cloud service's addresses and this computer's name at sign-in;
  // none: no account panel.
  std::optional<account::CloudEnvironment> cloud;
  std::string device_name;
  std::shared_ptr<statistics::worker::Service> stats;
  std::shared_ptr<desk::settings::Store> settings;
  std::shared_ptr<desk::data_move::HandOver> hand_over;
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry;
  std::shared_ptr<cloud::companion::Shared> companion;
  std::shared_ptr<crew::caps::Caps> caps;
  std::shared_ptr<crew::roles::Roles> roles;
  // The user's agent accounts, the agent manifests in force, and the
  // policy the account panel publishes to.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  std::shared_ptr<const crew::manifests::InForce> manifests;
  std::shared_ptr<crew::policy::Policy> policy;
  std::shared_ptr<cloud::team::Team> team;
  std::shared_ptr<cloud::sync::SyncWorker> sync;
  std::shared_ptr<cloud::sign_in::SignInState> sign_in;
  // The window's palette now: a sheet made later takes the one in force.
  std::function<std::shared_ptr<const ui_tokens::Palette>()> palette;
  // The title of the node a peer id names, as its canvas shows it: how the
  // statistics sheet names the agent a task went to.
  std::function<std::optional<std::string>(std::string_view peer)> node_title;
  // The project on show, which the statistics sheet opens on.
  std::function<std::optional<statistics::sheet::Project>()> project;
  // The settings sheet's events, answered by the window (which opens the
  // sheet an event names through open_for below).
  std::function<void(settings::SettingsEvent, gui::Window&, gui::App&)> settings_event;
  // The window draws again (the account panel changed).
  std::function<void(gui::App&)> redraw;
};

class SheetHost {
 public:
  // Makes the sheets made with the window, then the account panel with
  // the sheets of the account when the cloud service is known.
  SheetHost(gui::App& app, gui::Window& window, SheetDeps deps);
  ~SheetHost();
  SheetHost(const SheetHost&) = delete;
  SheetHost& operator=(const SheetHost&) = delete;

  // Follows the requests of the canvas surface now shown (0: none); the
  // one shown before asks nobody any more.
  void hear(gui::EntityId surface);
  // Opens the sheet, making it first when it is made on first request; a
  // sheet that is not made (the account panel without a service) stays shut.
  void open(Sheet sheet);
  // The sheet a settings sheet event opens, none for the window's own.
  static std::optional<Sheet> opened_by(settings::SettingsEvent event);
  // Adds every sheet made, in the table's order.
  void draw(gui::Block& root) const;

  // The sheet's handle, empty while it is not made:
  //   sheets.get<privacy::PrivacySheet>().read(app)
  template <typename T>
  gui::Handle<T> get() const {
    for (std::size_t i = 0; i < kSheetCount; ++i) {
      if (const auto* handle = std::any_cast<gui::Handle<T>>(&slot(i))) return *handle;
    }
    return {};
  }

  struct State;

 private:
  const std::any& slot(std::size_t index) const;
  std::shared_ptr<State> state_;
};

}  // namespace korvale_desktop::workbench::sheet_hosts
