#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvale_desktop::crew::roles {

namespace {

using agents::roles::AgentRole;
using ui_kit::text_area_field::TextAreaEvent;
using ui_kit::text_area_field::TextAreaField;
using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;

constexpr unsigned kInstructionRows = 12;
constexpr unsigned kInstructionMinRows = 5;
constexpr float kFieldTextSize = 13;

// Checks the role against the own roles other than the one the form was
// opened on and, when it passes, puts it in that role's place (at the end
// for a new role, or when that role has gone meanwhile). Gives the role as
// stored (name and instructions trimmed) or the check's refusal.
std::expected<AgentRole, agents::roles::RoleError> place(std::vector<AgentRole>& own, const std::optional<std::string>& opened,
                                            const AgentRole& role) {
  std::vector<AgentRole> others;
  for (const AgentRole& r : own) {
    if (!opened || r.name != *opened) others.push_back(r);
  }
  auto checked = agents::roles::check(role, others);
  if (!checked) return checked;
  auto same = opened ? std::ranges::find(own, *opened, &AgentRole::name) : own.end();
  if (same != own.end()) {
    *same = *checked;
  } else {
    own.push_back(*checked);
  }
  return checked;
}

}  // namespace

RolesSheet::RolesSheet(gui::Cx<RolesSheet>& cx, const ui_tokens::Palette& palette, RolesSheetDeps deps)
    : deps_(std::move(deps)), palette_(palette), focus_(cx.focus_handle()) {
  name_field_ = cx.create<TextField>("", kNameChars, palette_, kFieldTextSize);
  name_field_.update(cx.app(), [](TextField& f, auto&) { f.with_label("Role name"); });
  instructions_field_ = cx.create<TextAreaField>("", kInstructionRows, palette_, kFieldTextSize);
  instructions_field_.update(cx.app(), [](TextAreaField& f, auto&) {
    f.with_label("Role instructions")
        .with_placeholder(
            "For example: You plan the work and hand coding tasks to Builder. You don't write code yourself.")
        .with_min_rows(kInstructionMinRows)
        .with_paragraphs();
  });
  // The fields' texts are read only when saving; their edits need nothing.
  subscriptions_.push_back(cx.subscribe(name_field_, [](RolesSheet& s, const TextFieldEvent& e, auto& cx) {
    if (e.kind == TextFieldEvent::Submit) s.save(cx);
    if (e.kind == TextFieldEvent::Cancel) s.cancel(cx);
  }));
  subscriptions_.push_back(cx.subscribe(instructions_field_, [](RolesSheet& s, const TextAreaEvent& e, auto& cx) {
    if (e.kind == TextAreaEvent::Submitted) s.save(cx);
    if (e.kind == TextAreaEvent::Cancelled) s.cancel(cx);
  }));
}

void RolesSheet::tell(std::string text, gui::Cx<RolesSheet>& cx) {
  message_ = std::move(text);
  cx.notify();
}

void RolesSheet::focus_later(const gui::FocusHandle& handle, gui::Cx<RolesSheet>& cx) {
  pending_focus_ = handle;
  cx.notify();
}

void RolesSheet::open(gui::Cx<RolesSheet>& cx) {
  // A new generation, so that a dismissal still waiting from an earlier
  // close leaves this opening alone.
  sheet_.open();
  editing_.reset();
  confirm_remove_.reset();
  message_.reset();
  focus_later(focus_, cx);
}

void RolesSheet::start(const std::optional<AgentRole>& role, gui::Cx<RolesSheet>& cx) {
  confirm_remove_.reset();
  message_.reset();
  // The form has no place for an icon or a colour: a saved role has none.
  const std::string name = role ? role->name : std::string();
  const std::string instructions = role ? role->instructions : std::string();
  name_field_.update(cx.app(), [&](TextField& f, auto& fcx) { f.set_text(name, fcx); });
  instructions_field_.update(cx.app(), [&](TextAreaField& f, auto& fcx) { f.set_text(instructions, fcx); });
  read_only_ = role && role->rules.read_only;
  ask_permissions_ = role && role->rules.ask_permissions;
  editing_ = Editing{role ? std::optional(role->name) : std::nullopt};
  reveal_form_ = true;
  if (role) {
    focus_later(instructions_field_.read(cx.app()).focus_handle, cx);
  } else {
    focus_later(name_field_.read(cx.app()).focus_handle, cx);
  }
}

void RolesSheet::save(gui::Cx<RolesSheet>& cx) {
  if (!editing_) return;
  const std::optional<std::string> opened = editing_->name;
  AgentRole role;
  // An existing role's name is not offered for editing.
  role.name = opened ? *opened : name_field_.read(cx.app()).state.text;
  role.instructions = instructions_field_.read(cx.app()).area.text;
  role.rules = {.read_only = read_only_, .ask_permissions = ask_permissions_};

  // Checked on a copy first, so that a refused role writes nothing.
  std::optional<std::expected<AgentRole, agents::roles::RoleError>> checked;
  const bool loaded = deps_.roles.read([&](const roles::Library& library) {
    std::vector<AgentRole> own = library.doc.roles;
    checked = place(own, opened, role);
  });
  if (!loaded || !checked) return tell(std::string(kNotLoaded), cx);
  if (!*checked) return tell(checked->error().text(), cx);

  // Checked again under the lock of the write: the library may have been
  // reloaded in between.
  std::optional<std::expected<AgentRole, agents::roles::RoleError>> placed;
  auto written = deps_.roles.change([&](std::vector<AgentRole>& own) { placed = place(own, opened, role); });
  if (!written) return tell(written.error().text(), cx);
  if (!placed) return tell(std::string(kNotLoaded), cx);
  if (!*placed) return tell(placed->error().text(), cx);

  if (deps_.audit) {
    deps_.audit(
        audit::Action::role_rules((*placed)->name, (*placed)->rules.read_only, (*placed)->rules.ask_permissions));
  }
  editing_.reset();
  tell(opened ? fmt::format("Saved {}. Running agents with it take the change when restarted.", (*placed)->name)
              : fmt::format("Added {}. Give it to an agent: right-click → Role.", (*placed)->name),
       cx);
  focus_later(focus_, cx);
}

void RolesSheet::cancel(gui::Cx<RolesSheet>& cx) {
  if (!editing_) return close(cx);
  editing_.reset();
  message_.reset();
  focus_later(focus_, cx);
}

void RolesSheet::close(gui::Cx<RolesSheet>& cx) {
  sheet_.dismiss(cx, [](RolesSheet& s) -> ui_kit::motion::Sheet& { return s.sheet_; });
}

void RolesSheet::remove(const std::string& name, gui::Cx<RolesSheet>& cx) {
  if (confirm_remove_ != name) {
    confirm_remove_ = name;
    cx.notify();
    return;
  }
  confirm_remove_.reset();
  auto removed = deps_.roles.change(
      [&](std::vector<AgentRole>& own) { std::erase_if(own, [&](const AgentRole& r) { return r.name == name; }); });
  tell(removed ? fmt::format("Removed {}.", name) : removed.error().text(), cx);
}

void RolesSheet::share(std::string key, std::string body, std::string done, gui::Cx<RolesSheet>& cx) {
  if (!deps_.share) return;
  tell("Working\u2026", cx);
  // Each answer replaces the message when it comes; one for a sheet that
  // has gone is dropped.
  cx.spawn_background([share = deps_.share, key = std::move(key), body = std::move(body)] { return share(key, body); })
      .then(cx.weak(),
            [done = std::move(done)](RolesSheet& s, std::expected<void, std::string> shared, gui::Cx<RolesSheet>& c) {
              s.tell(shared ? done : shared.error(), c);
            })
      .detach();
}

}  // namespace korvale_desktop::crew::roles
