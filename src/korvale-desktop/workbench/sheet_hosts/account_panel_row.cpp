// The account panel: made with the window when the cloud service's address
// is known, with the session kept in the system keychain under
// "session@{base}#{device id}"; without an address there is no panel and
// no account entry. Settings sync, the team side and its sheet start with
// it, over the same account.
#include "account/session.h"
#include "build_info/build_info.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/caps/caps_store.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_rows.h"

namespace korvale_desktop::workbench::sheet_hosts {

void make_account_panel(SheetHost::State& s) {
  const auto& deps = s.deps;
  if (!deps.cloud) return;
  const auto base = account::cloud_url(*deps.cloud);
  if (!base) return;
  auto store = std::make_unique<account::Keychain>(account::session_entry_name(*base, deps.desktop_id));
  auto acct = std::make_shared<account::Account>(
      account::Client::with_redirects(*base, build_info::version(), 10), std::move(store));
  auto local = std::make_shared<cloud::sign_in::LocalAccount>(deps.root.dir, deps.desktop_id);
  auto panel = s.app.create<cloud::sign_in::AccountPanel>(
      *deps.palette(), cloud::sign_in::AccountPanelDeps{.account = acct,
                                                        .local = local,
                                                        .audit = deps.audit,
                                                        .device_name = deps.device_name,
                                                        .team_round = [team = deps.team] { team->round(); },
                                                        .sign_in = deps.sign_in,
                                                        .publish = [policy = deps.policy](const entitlement::Effective& effective) {
                                                          policy->publish(effective);
                                                        }});
  put(s, Sheet::Account, panel);
  // The workers read the panel's answers, never the panel.
  const auto refused = [sign_in = deps.sign_in](const account::AccountError& error, std::string_view session) {
    sign_in->note_refusal(error, session);
  };
  // After the panel, which published the first effective policy.
  deps.sync->start(deps.root.dir, *base, acct,
                   {.audit = deps.audit,
                    .signed_in =
                        [sign_in = deps.sign_in] {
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
                        [caps = deps.caps, roles = deps.roles, accounts = deps.accounts] {
                          if (caps) caps->reload();
                          if (accounts) accounts->reload();
                          if (roles) roles->reload();
                        }});
  deps.team->start(deps.root.dir, *base, std::move(acct),
                   {.effective = [local] { return local->effective(cloud::sign_in::now_seconds()); },
                    .publish = [policy = deps.policy](const entitlement::Effective& effective) { policy->publish(effective); },
                    .refused = refused,
                    .reload_roles =
                        [roles = deps.roles] {
                          if (roles) roles->reload();
                        }});
  make_sheet(s, Sheet::Team);
  make_sheet(s, Sheet::Sync);
  // The window draws the panel's changes; its "Team…" opens the team sheet.
  s.events.push_back(s.app.observe_raw(panel.id(), [weak = s.self](gui::App& app) {
    if (auto state = weak.lock(); state && state->deps.redraw) state->deps.redraw(app);
  }));
  hear(s, panel, [](SheetHost::State& st, const cloud::sign_in::OpenTeamSheet&) {
    open_sheet(st, Sheet::Team);
    if (st.deps.redraw) st.deps.redraw(st.app);
  });
}

}  // namespace korvale_desktop::workbench::sheet_hosts
