// The sidebar foot's account entry: the panel's label, with the avatar and
// the "Signed in as" tooltip while someone is signed in; a click opens the
// account panel.
#include <fmt/format.h>

#include "korvale-desktop/cloud/sign_in/profile_text.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"
#include "platform/text/utf8.h"
#include "ui_kit/button.h"

namespace korvale_desktop::workbench {

// Without an account panel among the sheets there is no entry at all, and the foot leaves the row
// out. Otherwise the button is built from the panel's present label and profile.
std::optional<gui::Element> SidebarFoot::account_entry(gui::App& app) {
  const auto account_panel = deps_.sheets.get<cloud::sign_in::AccountPanel>();
  if (!account_panel) return std::nullopt;
  const auto& panel = account_panel.read(app);
  const auto& profile = panel.profile();
  // Both are required because the code below reads through profile whenever signed_in is true.
  const bool signed_in = panel.signed_in() && profile.has_value();
  const std::string label = panel.label();
  const auto& palette = deps_.palette();
  auto entry = ui_kit::primitives::button::button("account", label, palette)
                   .name(signed_in ? fmt::format("Account: {}, signed in as {}", label, profile->email)
                                   : fmt::format("Account: {}", label))
                   .variant(ui_tokens::ControlVariant::Ghost)
                   .full_width();
  if (signed_in) {
    // The name is trimmed first, so one made only of spaces becomes empty and counts as no name
    // below; the initials are then asked for with the email alone.
    const std::optional<std::string> name =
        profile->name ? std::optional(std::string(text::trim(*profile->name))) : std::nullopt;
    const ui_tokens::Color fill = cloud::sign_in::avatar_fill(palette, profile->account);
    entry = std::move(entry)
                .avatar(cloud::sign_in::initials(name && !name->empty() ? name : std::nullopt, profile->email), fill,
                        cloud::sign_in::avatar_text(fill))
                .tooltip_text(fmt::format("Signed in as {}", profile->email));
  }
  // The handler keeps the handle and not the panel reference, which is only borrowed for this
  // render; update also supplies the context that open needs.
  return std::move(entry).on_click(on_click([handle = account_panel](SidebarFoot&, gui::Window&, gui::App& in) {
    handle.update(in, [](cloud::sign_in::AccountPanel& p, auto& pcx) { p.open(pcx); });
  }));
}

}  // namespace korvale_desktop::workbench
