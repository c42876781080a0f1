// The main window's account panel: made once with the window when the cloud
// service's address is known, with the session kept in the system keychain
// under "session@{base}#{device id}"; without an address there is no panel
// and no account entry. Settings sync, the team side and its sheet start
// with it, over the same account.
#include "account/session.h"
#include "build_info/build_info.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::host_account_panel(const std::optional<account::CloudEnvironment>& cloud, std::string device_name,
                                   gui::Cx<Workbench>& cx) {
  if (account_panel_ || !cloud) return;
  const auto base = account::cloud_url(*cloud);
  if (!base) return;
  auto store = std::make_unique<account::Keychain>(account::session_entry_name(*base, desktop_id_));
  auto acct = std::make_shared<account::Account>(
      account::Client::with_redirects(*base, build_info::version(), 10), std::move(store));
  auto local = std::make_shared<cloud::sign_in::LocalAccount>(root_.dir, desktop_id_);
  account_panel_ = cx.app().create<cloud::sign_in::AccountPanel>(
      *palette_, cloud::sign_in::AccountPanelDeps{.account = acct,
                                              .local = local,
                                              .audit = audit_,
                                              .device_name = std::move(device_name),
                                              .team_round = [team = team_] { team->round(); },
                                              .sign_in = sign_in_,
                                              .publish = [policy = policy_](const entitlement::Effective& effective) {
                                                policy->publish(effective);
                                              }});
  // The workers read the panel's answers, never the panel.
  const auto refused = [sign_in = sign_in_](const account::AccountError& error, std::string_view session) {
    sign_in->note_refusal(error, session);
  };
  // After the panel, which published the first effective policy.
  sync_->start(root_.dir, *base, acct,
               {.audit = audit_,
                .signed_in =
                    [sign_in = sign_in_] {
                      switch (sign_in->signed_in()) {
                        case 1:
                          return cloud::sync::SignedIn::Out;
                        case 2:
                          return cloud::sync::SignedIn::In;
                        default:
                          return cloud::sync::SignedIn::Unknown;
                      }
                    },
                .refused = refused,
                .reload_stores =
                    [caps = caps_, roles = roles_library_, accounts = accounts_] {
                      if (caps) caps->reload();
                      if (accounts) accounts->reload();
                      if (roles) roles->reload();
                    }});
  team_->start(root_.dir, *base, std::move(acct),
               {.effective = [local] { return local->effective(cloud::sign_in::now_seconds()); },
                .publish = [policy = policy_](const entitlement::Effective& effective) { policy->publish(effective); },
                .refused = refused,
                .reload_roles =
                    [roles = roles_library_] {
                      if (roles) roles->reload();
                    }});
  if (!team_sheet_) team_sheet_ = cx.app().create<cloud::team::TeamSheet>(*palette_, team_, roles_library_);
  if (!sync_sheet_) sync_sheet_ = cx.app().create<cloud::sync::SyncSheet>(*palette_, sync_);
  account_panel_subs_.push_back(cx.observe(account_panel_, [](Workbench&, gui::Cx<Workbench>& c) { c.notify(); }));
  account_panel_subs_.push_back(
      cx.subscribe(account_panel_,
                   [](Workbench& w, const cloud::sign_in::OpenTeamSheet&, gui::Cx<Workbench>& c) { w.open_team(c); }));
}

// The sync sheet is the window's with or without a service: without one it
// says that sync cannot be used here.
void Workbench::open_sync(gui::Cx<Workbench>& cx) {
  if (!sync_sheet_) sync_sheet_ = cx.app().create<cloud::sync::SyncSheet>(*palette_, sync_);
  sync_sheet_.update(cx.app(), [](cloud::sync::SyncSheet& s, auto& scx) { s.open(scx); });
  cx.notify();
}

void Workbench::open_team(gui::Cx<Workbench>& cx) {
  if (!team_sheet_) team_sheet_ = cx.app().create<cloud::team::TeamSheet>(*palette_, team_, roles_library_);
  team_sheet_.update(cx.app(), [](cloud::team::TeamSheet& s, auto& scx) { s.open(scx); });
  cx.notify();
}

}  // namespace korvale_desktop::workbench
