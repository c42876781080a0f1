// What the usage statistics section draws: the on/off choice, and once
// statistics are on or were kept, the retention rows, one row per project,
// what the statistics do not cover, and the actions or a delete's
// confirmation. It shows the last summary the worker sent, never asks.
#include <fmt/format.h>

#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::workbench::settings {

namespace {

namespace button = ui_kit::primitives::button;
namespace choice = ui_kit::primitives::choice;
using Cx = SettingsSheet::Cx;

constexpr std::string_view kAbout =
    "Counts the tokens each project, layer, task and role uses, from your agents' own logs. Kept on this computer; "
    "each connected computer holds them only until this one takes them. Off: no statistics are kept. A remote "
    "computer that is not connected stops when it next connects, and what it gathered meanwhile is discarded.";
constexpr std::string_view kDeleteAll =
    "Delete all usage statistics on this computer? This can't be undone. Connected hosts drop what they hold for "
    "this computer too; other computers' statistics are not touched.";

// A project without a name is shown by its id, so its row and button names are not blank.
std::string label_of(const usage_db::Project& p) { return p.name.value_or(p.project_id); }

// "a", "a and b", "a, b and c".
std::string spoken_list(const std::vector<std::string>& names) {
  // front() and back() below need at least one name.
  if (names.empty()) return {};
  std::string out = names.front();
  // Stops before the last name, which takes " and " instead of a comma. With a, b and c the loop
  // adds ", b" and the next line " and c"; with two names the loop does not run, and a single name
  // gets neither.
  for (size_t i = 1; i + 1 < names.size(); ++i) out += ", " + names[i];
  if (names.size() > 1) out += " and " + names.back();
  return out;
}

// Commas only, unlike spoken_list; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// Rebuilt on each draw from the settings in force, the last summary, and the sheet's deleting and
// busy state. Clicks change that state through the sheet's methods, whose notify brings the next
// draw.
gui::Element SettingsSheet::usage_section(const LineBuilder& line, Cx& cx) {
  // Wraps a sheet action as a click listener. The listener runs after this function has returned,
  // so the actions passed in capture their values by copy and take the sheet and context as
  // arguments.
  const auto on = [&cx](std::function<void(SettingsSheet&, Cx&)> fn) {
    return cx.listener([fn = std::move(fn)](SettingsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  };
  const bool enabled = deps_.settings->get().usage_stats.enabled;
  // Before the first answer, or after one that timed out, this is an empty summary: no periods, no
  // projects, no error.
  const statistics::worker::Summary shown = summary.value_or(statistics::worker::Summary{});

  gui::Block s;
  s.column().flex_none().gap(6);
  s.child(ui_kit::primitives::section_heading::SectionHeading{
      .id = "settings-heading-usage", .title = "Usage statistics", .palette = palette}
              .render());
  // The handler passes on the value that was drawn, and toggle_stats stores its opposite, so a
  // click does what the box showed even if the setting has changed since.
  s.child(choice::choice("settings-usage-stats", "Detailed usage statistics", palette)
              .checked(enabled)
              .on_click(on([enabled](SettingsSheet& sheet, Cx& c) { sheet.toggle_stats(enabled, c); })));
  s.child(line(std::string(kAbout), true));
  // The newest period is taken to be the last one. The empty check must come before back(), and a
  // period without an end gives no day to name.
  if (!enabled && !shown.periods.empty() && shown.periods.back().to_ms) {
    const std::string day = statistics::worker::local_days()(*shown.periods.back().to_ms);
    s.child(line(fmt::format("Collection is off since {}. What was collected is kept until you delete it.", day), false));
  }
  // Off with nothing collected: the section ends after the explanation, without retention rows or
  // actions.
  if (!enabled && shown.periods.empty()) return s;

  const auto retention = [&](const char* id, const char* label, const gui::Handle<TextField>& field) {
    gui::Block row;
    row.id(id).row().items_center().gap(6);
    row.child(gui::block().width(160).flex_none().child(line(label, false)));
    row.child(gui::block().width(72).flex_none().child(
        ui_kit::primitives::text_field_frame(palette, palette.border, gui::view(field))));
    row.child(line("days", true));
    return row;
  };
  // The two fields belong to the sheet and are only viewed here, so half-typed text survives a
  // redraw.
  s.child(retention("settings-usage-raw", "Each call kept for", raw_days_field));
  s.child(retention("settings-usage-daily", "Daily totals kept for", daily_days_field));

  for (size_t i = 0; i < shown.projects.size(); ++i) {
    const usage_db::Project& p = shown.projects[i];
    const std::string label = label_of(p);
    gui::Block row;
    // The id comes from the row's position, so two projects with the same label still get
    // different ids.
    row.id(fmt::format("settings-usage-project-{}", i)).row().items_center().gap(8);
    row.child(gui::block().flex_1().min_width(gui::Length::px(0)).child(line(label, false)));
    // Busy is set while an export or a delete waits for the worker, so a second one cannot be
    // started from these buttons meanwhile.
    row.child(button::button(fmt::format("settings-usage-export-{}", i), "Export…", palette)
                  .name(fmt::format("Export {}'s statistics", label))
                  .disabled(busy)
                  .on_click(on([project = ExportProject{p.project_id, label}](SettingsSheet& sheet, Cx& c) {
                    sheet.export_stats(project, c);
                  })));
    row.child(button::button(fmt::format("settings-usage-delete-{}", i), "Delete…", palette)
                  .name(fmt::format("Delete {}'s statistics", label))
                  .disabled(busy)
                  .on_click(on([key = p.project_id, label](SettingsSheet& sheet, Cx& c) {
                    // Nothing is deleted yet; this only sets the question drawn at the end of the
                    // section.
                    sheet.ask_delete(deleting::Project{key, label}, c);
                  })));
    s.child(std::move(row));
  }
  // Also shown while statistics are on and no summary has arrived.
  if (shown.projects.empty()) s.child(line("Nothing counted yet.", true));

  for (const usage_db::SharedRoot& shared : shown.coverage.shared_roots) {
    s.child(line(fmt::format("Folder {} is used by projects {}: calls from sessions not started in Korvale there are "
                             "not attributed.",
                             shared.root, spoken_list(shared.names)),
                 true));
  }
  if (!shown.coverage.logs_off.empty()) {
    s.child(line(fmt::format("Not counted: agents on {} (Korvale there reads no agent logs).",
                             joined(shown.coverage.logs_off)),
                 true));
  }
  // Zero gaps skip the line; one reads "1 gap", three read "3 gaps".
  if (const size_t gaps = shown.coverage.gaps.size()) {
    s.child(line(fmt::format("Some statistics are missing ({} gap{}): a host's store was full, a host was too old to "
                             "count, or this computer was away too long.",
                             gaps, gaps == 1 ? "" : "s"),
                 true));
  }
  if (shown.last_error) s.child(line(fmt::format("Statistics could not be kept: {}", *shown.last_error), false));

  // A pending question replaces these actions. The project rows above stay, so Delete on another
  // row changes what the question is about.
  if (!deleting) {
    gui::Block actions;
    actions.row().flex_wrap().gap(8);
    actions.child(button::button("settings-usage-open", "Open statistics", palette)
                      .variant(ui_tokens::ControlVariant::Primary)
                      .on_click(on([](SettingsSheet& sheet, Cx& c) { sheet.leave_for(SettingsEvent::OpenStatistics, c); })));
    // Passing no project exports everything. Unlike the delete button beside it, this one is also
    // disabled when no project is listed.
    actions.child(button::button("settings-usage-export-all", "Export all…", palette)
                      .disabled(busy || shown.projects.empty())
                      .on_click(on([](SettingsSheet& sheet, Cx& c) { sheet.export_stats(std::nullopt, c); })));
    actions.child(button::button("settings-usage-delete-all", "Delete all statistics…", palette)
                      .disabled(busy)
                      .on_click(on([](SettingsSheet& sheet, Cx& c) { sheet.ask_delete(deleting::All{}, c); })));
    s.child(std::move(actions));
    return s;
  }
  // Null when the question is about all statistics, which selects the general text.
  const auto* project = std::get_if<deleting::Project>(&*deleting);
  s.child(line(project ? fmt::format("Delete {}'s usage statistics? This can't be undone. Export them first to keep a "
                                     "copy.",
                                     project->name)
                       : std::string(kDeleteAll),
               false));
  gui::Block confirm;
  confirm.row().gap(8);
  // confirm_delete takes the pending question out before it sends anything, so a second click
  // finds nothing to delete.
  confirm.child(button::button("settings-usage-delete-confirm", "Delete", palette)
                    .variant(ui_tokens::ControlVariant::Danger)
                    .on_click(on([](SettingsSheet& sheet, Cx& c) { sheet.confirm_delete(c); })));
  // Clears the question without contacting the worker; the next draw shows the actions again.
  confirm.child(button::button("settings-usage-delete-cancel", "Cancel", palette)
                    .on_click(on([](SettingsSheet& sheet, Cx& c) { sheet.cancel_delete(c); })));
  s.child(std::move(confirm));
  return s;
}

}  // namespace korvale_desktop::workbench::settings
