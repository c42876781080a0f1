// The window's sheets, a row each, in the order they are drawn.
#include "korvale-desktop/workbench/sheet_hosts/sheet_rows.h"

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/cloud/companion/sheet/sheet.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/crew/accounts/sheet/sheet.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "korvale-desktop/workbench/about/about_sheet.h"
#include "korvale-desktop/workbench/privacy/privacy_sheet.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/support/support_sheet.h"

namespace korvale_desktop::workbench::sheet_hosts {

namespace {

namespace cs = canvas::surface;
using settings::SettingsEvent;

// Asks the palette callback at each call, so a sheet made late, such as Team on its first opening,
// gets the palette the callback returns at that moment, not the one from when the window was made.
const ui_tokens::Palette& palette(const SheetHost::State& s) { return *s.deps.palette(); }

// T has to be named by the caller, while the arguments are deduced and forwarded, so a temporary
// such as a deps struct can be moved along. The handle returned must go to put(): handle() looks a
// sheet up in s.handles and finds nothing otherwise.
template <typename T, typename... Args>
gui::Handle<T> create(SheetHost::State& s, Args&&... args) {
  return s.app.create<T>(std::forward<Args>(args)...);
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of Row;
// whatever they need comes in through the state. A row that leaves out .made gets
// Made::WithWindow. Rows must stand in Sheet order, and the fields of each in the order Row
// declares them, or the initializer does not compile.
const Row kRows[] = {
    {.sheet = Sheet::Accounts,
     .make = [](SheetHost::State& s) { put(s, Sheet::Accounts, create<crew::accounts::AccountsSheet>(s, palette(s), s.deps.accounts, s.deps.manifests)); },
     .open = [](SheetHost::State& s, const void*) { open_plain<crew::accounts::AccountsSheet>(s, Sheet::Accounts); },
     .request = &typeid(cs::OpenAgentAccounts),
     .from_settings = SettingsEvent::OpenAgentAccounts},
    // What it asks of the window (the other sheets among it) goes there.
    {.sheet = Sheet::Settings,
     .make =
         [](SheetHost::State& s) {
           auto sheet = create<settings::SettingsSheet>(s,
                                                        settings::SettingsSheetDeps{.root = s.deps.root,
                                                                                    .hub = s.deps.hub,
                                                                                    .audit = s.deps.audit,
                                                                                    .stats = s.deps.stats,
                                                                                    .settings = s.deps.settings,
                                                                                    .hand_over = s.deps.hand_over},
                                                        palette(s));
           // Subscribed before put() takes the handle: put() is given it by std::move, and hear()
           // needs the emitter's id from a handle that still holds the sheet.
           hear(s, sheet, [](SheetHost::State& st, const SettingsEvent& event) {
             // The callback is optional; without one the event is dropped. The workbench's own
             // goes on to Workbench::settings_event, which may open another sheet of this table.
             if (st.deps.settings_event) st.deps.settings_event(event, st.window, st.app);
           });
           put(s, Sheet::Settings, std::move(sheet));
         },
     .open =
         [](SheetHost::State& s, const void*) {
           // This open() wants the window as well as the context, so open_plain(), which passes
           // only the context, does not fit.
           handle<settings::SettingsSheet>(s, Sheet::Settings).update(s.app, [&](settings::SettingsSheet& t, auto& cx) {
             t.open(s.window, cx);
           });
         }},
    // "Turn on in Settings" opens the settings sheet as from the sidebar.
    {.sheet = Sheet::Stats,
     .make =
         [](SheetHost::State& s) {
           auto sheet = create<statistics::sheet::StatsSheet>(s, palette(s));
           sheet.update(s.app, [&](statistics::sheet::StatsSheet& t, auto&) {
             t.audit = s.deps.audit;
             // A bare pointer into the cell that State owns. State declares stats_cell before
             // handles and views, and members are destroyed in reverse order, so the cell is still
             // there while the sheets go.
             t.worker_cell = s.stats_cell.get();
             // Read afresh: the settings sheet turns statistics on and off meanwhile.
             t.statistics_on = [settings = s.deps.settings] { return settings->get().usage_stats.enabled; };
             t.node_titles = s.deps.node_title;
           });
           // The event's content is not looked at: whatever StatsEvent arrives opens Settings. It
           // goes through the host's own state, with no request, so open_sheet() gets null.
           hear(s, sheet, [](SheetHost::State& st, const statistics::sheet::StatsEvent&) { open_sheet(st, Sheet::Settings); });
           put(s, Sheet::Stats, std::move(sheet));
         },
     .open =
         [](SheetHost::State& s, const void*) {
           // Asked at every opening, so the sheet follows the workspace on show. A missing
           // callback and a window with no active workspace both end as nullopt.
           auto project = s.deps.project ? s.deps.project() : std::nullopt;
           // The lambda moves from the local project by reference, so it counts on update()
           // running it before returning.
           handle<statistics::sheet::StatsSheet>(s, Sheet::Stats)
               .update(s.app, [&](statistics::sheet::StatsSheet& t, auto& cx) { t.open(std::move(project), cx); });
         },
     .from_settings = SettingsEvent::OpenStatistics},
    {.sheet = Sheet::Support,
     .make =
         [](SheetHost::State& s) {
           put(s, Sheet::Support, create<support::SupportSheet>(s, palette(s), s.deps.root.dir, s.deps.support));
         },
     .open = [](SheetHost::State& s, const void*) { open_plain<support::SupportSheet>(s, Sheet::Support); },
     .request = &typeid(cs::OpenSupport)},
    // It shows the service's build beside the desktop's.
    {.sheet = Sheet::About,
     .make = [](SheetHost::State& s) { put(s, Sheet::About, create<about::AboutSheet>(s, palette(s))); },
     .open =
         [](SheetHost::State& s, const void*) {
           // Read at every opening rather than in make, since the service may come or change after
           // the window does. A hub without an id is not asked for a build, and the sheet gets
           // nullopt.
           std::optional<std::string> build = s.deps.hub.id() ? s.deps.hub.service_build() : std::nullopt;
           handle<about::AboutSheet>(s, Sheet::About).update(s.app, [&](about::AboutSheet& t, auto& cx) {
             t.open(std::move(build), cx);
           });
         },
     .request = &typeid(cs::OpenAbout),
     .from_settings = SettingsEvent::OpenAbout},
    {.sheet = Sheet::Companion,
     .make =
         [](SheetHost::State& s) {
           // The sheet takes a function, not the companion itself. This one keeps its own copy of
           // what deps held when the sheet was made and gives the same answer at each call.
           put(s, Sheet::Companion,
               create<cloud::companion::CompanionSheet>(
                   s, palette(s), [companion = s.deps.companion] { return companion; }, s.deps.audit));
         },
     .open = [](SheetHost::State& s, const void*) { open_plain<cloud::companion::CompanionSheet>(s, Sheet::Companion); },
     .request = &typeid(cs::OpenCompanion),
     .from_settings = SettingsEvent::OpenCompanion},
    {.sheet = Sheet::Privacy,
     .make =
         [](SheetHost::State& s) {
           // The ceiling is a function, not a number: each call asks the policy what is in effect,
           // so a policy changed after the window was made still counts. It captures the policy
           // alone and does not refer to the state.
           put(s, Sheet::Privacy,
               create<privacy::PrivacySheet>(
                   s, palette(s), privacy::PrivacySheetDeps{
                          .audit = s.deps.audit,
                          .ceiling = [policy = s.deps.policy] { return policy->effective().telemetry_cap(); },
                          .telemetry = s.deps.telemetry}));
         },
     .open = [](SheetHost::State& s, const void*) { open_plain<privacy::PrivacySheet>(s, Sheet::Privacy); },
     .request = &typeid(cs::OpenPrivacy),
     .from_settings = SettingsEvent::OpenPrivacy},
    // The canvas's "New role…" opens straight into the form.
    {.sheet = Sheet::Roles,
     .make =
         [](SheetHost::State& s) {
           // Both team functions hold their own copy of s.deps.team. can_share is asked when the
           // sheet calls it, so the answer can change while the sheet exists.
           put(s, Sheet::Roles,
               create<crew::roles::RolesSheet>(
                   s, palette(s),
                   crew::roles::RolesSheetDeps{
                       .roles = crew::roles::roles_of(s.deps.roles),
                       .audit = s.deps.audit,
                       .can_share = [team = s.deps.team] { return team->can_share(); },
                       .share = [team = s.deps.team](std::string_view name,
                                                     std::string_view body) { return team->share(name, body); },
                       .manifests = s.deps.manifests}));
         },
     .open =
         [](SheetHost::State& s, const void* request) {
           // The request comes without its type. The cast holds only because this row's .request
           // names OpenRoles, so the two must change together. Opened from settings, request is
           // null and new_role is false; an OpenRoles with new_role set gives true.
           const bool new_role = request && static_cast<const cs::OpenRoles*>(request)->new_role;
           handle<crew::roles::RolesSheet>(s, Sheet::Roles).update(s.app, [&](crew::roles::RolesSheet& t, auto& cx) {
             t.open(cx);
             if (new_role) t.start(std::nullopt, cx);
           });
         },
     .request = &typeid(cs::OpenRoles),
     .from_settings = SettingsEvent::OpenRoles},
    // Opened by the sidebar's account entry too.
    {.sheet = Sheet::Account,
     .made = Made::WithService,
     .make = make_account_panel,
     .open = [](SheetHost::State& s, const void*) { open_plain<cloud::sign_in::AccountPanel>(s, Sheet::Account); },
     .from_settings = SettingsEvent::OpenAccount},
    // With no cloud service it says there is none.
    {.sheet = Sheet::Team,
     .made = Made::WhenAsked,
     .make =
         [](SheetHost::State& s) {
           // Made on first asking, so the first opening runs this and then open; later openings
           // find the sheet kept by put().
           put(s, Sheet::Team, create<cloud::team::TeamSheet>(s, palette(s), s.deps.team, s.deps.roles));
         },
     .open = [](SheetHost::State& s, const void*) { open_plain<cloud::team::TeamSheet>(s, Sheet::Team); },
     .request = &typeid(cs::OpenTeam),
     .from_settings = SettingsEvent::OpenTeam},
    // Without a service it says that sync cannot be used here.
    {.sheet = Sheet::Sync,
     .made = Made::WhenAsked,
     .make = [](SheetHost::State& s) { put(s, Sheet::Sync, create<cloud::sync::SyncSheet>(s, palette(s), s.deps.sync)); },
     .open = [](SheetHost::State& s, const void*) { open_plain<cloud::sync::SyncSheet>(s, Sheet::Sync); },
     .request = &typeid(cs::OpenSync),
     .from_settings = SettingsEvent::OpenSync},
};

// Fails the build when a sheet is added without a row, or a row without a sheet. It compares
// counts only: two rows swapped, or one sheet listed twice in place of another, would still
// compile, so the order is the writer's to keep.
static_assert(std::size(kRows) == kSheetCount);

}  // namespace

// A view of the static table, not a copy, so it stays valid for the whole run and callers may keep
// pointers to rows.
std::span<const Row> rows() { return kRows; }

}  // namespace korvale_desktop::workbench::sheet_hosts
