/*
 * Turns the canvas's layer chips into menu rows and works out what can still be said and done
 * about layers while a machine is attached. The functions keep no state: layer_rows pairs each
 * row's text with an optional LayerAction chosen from the chip's active flag and lifecycle, so the
 * caller has only to draw the row and emit its action. They share the convention that the id
 * "base" marks the layer that gets no review, merge or archive rows. A Create with empty fields is
 * a marker that layer_rows puts in and is_new_layer_marker recognises.
 */
#include "korvale-desktop/canvas/surface/layer_chip/layer_menu.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {

namespace la = layer_action;
using layers::manifest::LayerLifecycle;
using ui_kit::icon::Icon;

// get_if yields null for the other alternatives, so the strings are read only for a Create. One
// with either field filled in is a real request and gives false.
bool is_new_layer_marker(const LayerAction& action) {
  const auto* create = std::get_if<la::Create>(&action);
  return create && create->name.empty() && create->branch.empty();
}

std::vector<LayerRow> layer_rows(const std::vector<LayerChip>& chips, const std::optional<std::string>& merge_test) {
  std::vector<LayerRow> rows;
  for (const LayerChip& chip : chips) {
    LayerRow row{.label = chip.name,
                 .id = fmt::format("layer-{}", chip.id),
                 .tone = chip.active ? RowTone::Current : RowTone::Plain,
                 .icon = Icon::Layer};
    // Being active outranks the lifecycle: an active chip that is Archived or Failed still gets
    // the check mark and no action.
    if (chip.active) {
      row.hint = kCheckHint;
    } else {
      switch (chip.lifecycle) {
        case LayerLifecycle::Provisioning:
          // The hint is a string_view, so it has to point at text that outlives the row, as a
          // literal does.
          row.hint = "creating\u2026";
          break;
        case LayerLifecycle::Available:
          row.action = LayerAction{la::Switch{chip.id}};
          break;
        case LayerLifecycle::Archived:
          row.hint = "restore";
          row.action = LayerAction{la::Restore{chip.id}};
          break;
        case LayerLifecycle::Failed:
          row.hint = "failed \u00b7 remove";
          row.action = LayerAction{la::RemoveFailed{chip.id}};
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  rows.push_back(LayerRow{.label = "New layer from this one",
                          .action = LayerAction{la::Create{}},
                          .id = "layer-new",
                          .tone = RowTone::Plain,
                          .icon = Icon::Branch});
  const LayerChip* active = active_chip(chips);
  // On Base, or with no active layer, the menu ends at the new-layer row: three chips give four
  // rows. With another layer active the same three chips give nine.
  if (!active || active->id == "base") return rows;
  const std::string& id = active->id;
  rows.push_back(LayerRow{"Review changes", LayerAction{la::Review{id}}, "layer-review", "reviewer", RowTone::Accented,
                          Icon::Review});
  // The running test may belong to a layer other than the active one, which is why the row names
  // it. Both branches use the id "layer-merge-test", and just one of them runs.
  if (merge_test) {
    rows.push_back(LayerRow{fmt::format("Stop the merge test of {}", *merge_test), LayerAction{la::StopMergeTest{}},
                            "layer-merge-test", "running", RowTone::Accented, Icon::Stop});
  } else {
    rows.push_back(LayerRow{"Test the merge", LayerAction{la::TestMerge{id}}, "layer-merge-test", "build + tests",
                            RowTone::Accented, Icon::Merge});
  }
  rows.push_back(
      LayerRow{"Commit all changes", LayerAction{la::CommitAll{id}}, "layer-commit", "", RowTone::Plain, Icon::Commit});
  rows.push_back(LayerRow{"Open pull request", LayerAction{la::OpenPullRequest{id}}, "layer-pr", "gh / glab",
                          RowTone::Plain, Icon::PullRequest});
  rows.push_back(LayerRow{fmt::format("Archive {} (back to Base)", active->name), LayerAction{la::Archive{id}},
                          "layer-archive", "", RowTone::Danger, Icon::Archive});
  return rows;
}

std::string layers_hidden_label(const LayerChip& active) {
  if (active.id == "base") return std::string(kLayersHidden);
  return fmt::format("{} \u00b7 {}", active.name, kLayersHidden);
}

bool layer_commands_left(const std::vector<LayerChip>& chips) {
  const LayerChip* active = active_chip(chips);
  if (active == nullptr) return false;
  if (active->id != "base") return true;
  // Comparing addresses relies on active_chip returning a pointer into this same vector. With Base
  // active, one Provisioning layer gives false and one Archived layer gives true.
  return std::ranges::any_of(chips, [&](const LayerChip& chip) {
    return &chip != active && chip.lifecycle != LayerLifecycle::Provisioning;
  });
}

}  // namespace korvale_desktop::canvas::surface
