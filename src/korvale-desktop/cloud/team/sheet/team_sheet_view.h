// The team sheet's render, shared by its two files: the frame and the
// states around an organisation (team_sheet_view.cpp), and the sections
// of one (team_sections_view.cpp). Internal to team_ui.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet.h"
#include "ui_tokens/controls.h"

namespace korvale_desktop::cloud::team {

// An organisation call whose answer (the new view) the next round brings.
template <typename Call>
TeamSheet::Job view_job(std::shared_ptr<team::Team> team, Call call) {
  return [team = std::move(team), call = std::move(call)]() {
    return team->act([&](const account::Client& c, std::string_view s) -> std::expected<void, account::AccountError> {
      auto done = call(c, s);
      if (!done) return std::unexpected(done.error());
      return {};
    });
  };
}

// What the sheet lists, top to bottom: each goes straight into the
// scrolling frame, so that a line can be brought into view by its place.
struct Items {
  std::vector<gui::Element> list;
  void child(gui::Element e) { list.push_back(std::move(e)); }
};

struct TeamSheet::View {
  TeamSheet& s;
  Cx& cx;
  int lines = 0;
  // Where the failure line stands among the frame's children, once drawn.
  std::optional<size_t> failure_index;

  gui::ClickHandler on(std::function<void(TeamSheet&, Cx&)> fn) const;
  gui::Element line(const std::string& text, bool emphasised = false);
  gui::Element heading(std::string_view title) const;
  gui::Element field(const gui::Handle<ui_kit::text_field::TextField>& f) const;
  gui::Block row() const;
  // A row whose text field takes the width left by what is added after it.
  gui::Block field_row(const gui::Handle<ui_kit::text_field::TextField>& f) const;
  gui::Block buttons_row() const;
  gui::Block listing(const std::string& text, bool emphasised);
  gui::Element button(std::string id, std::string label, std::function<void(TeamSheet&, Cx&)> fn,
                      std::optional<ui_tokens::ControlVariant> variant = std::nullopt) const;
  // The row, then the last action's error when it failed at `place`.
  void add(Items& body, gui::Block row, std::string_view place);

  void members(Items& body, const entitlement::org::OrgView& org);
  void policy(Items& body, const entitlement::org::OrgView& org);
  void directory(Items& body, const entitlement::org::OrgView& org);
  void sso(Items& body, const entitlement::org::OrgView& org);
};

}  // namespace korvale_desktop::cloud::team
