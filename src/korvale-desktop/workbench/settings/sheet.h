// The settings sheet of the main window: where the data folder is and how
// big, the terminal service, moving the data folder, where new layers go,
// reduced motion, the look of new notes, how Codex on Linux reaches the
// bridge, the usage statistics, and the way to the other sheets. The
// workbench builds it once, closed, draws it above the canvas and listens
// to its events:
//
//   sheet_ = cx.app().create<SettingsSheet>(SettingsSheetDeps{.data_folder = root.dir, ...}, palette);
//   events_ = gui::subscribe_in(cx, window, sheet_, [](Workbench& wb, const SettingsEvent& e, auto& w, auto& cx)
//   {...}); sheet_.update(app, [&](SettingsSheet& s, auto& cx) { s.open(window, cx); });
//
// Every change is saved at once through the settings store's update; its failure is
// the sheet's message line and the change stays in force for the run. The
// statistics are never read here: the section asks the statistics worker
// and waits for its answers on the background executor (30 s for a
// summary, 300 s for an export or a delete). UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audit/action.h"
#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/machines/terminal_hub/host_service_face.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/settings/settings_event.h"
#include "platform/gui/window.h"
#include "store/paths.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench::settings {

inline constexpr std::chrono::seconds kSummaryWait{30};
inline constexpr std::chrono::seconds kLongWait{300};

struct SettingsSheetDeps {
  // The data folder this desktop runs on and how start-up chose it.
  store::StateRoot root;
  // This computer's hub; no terminal service row without one.
  std::optional<machines::terminal_hub::HostService> hub;
  // Appends to the audit log; empty when it is not open.
  std::function<void(audit::Action)> audit;
  // The statistics worker's cell: the desktop's one, or a test's own (by
  // default one no worker runs in: what is sent to it is dropped).
  std::shared_ptr<statistics::worker::Service> stats = std::make_shared<statistics::worker::Service>();
  // The desktop's preferences the sheet shows and changes; one not loaded
  // saves nothing.
  std::shared_ptr<desk::settings::Store> settings = std::make_shared<desk::settings::Store>();
  // The hand-over of a data-folder move, which keeps the folder's lock
  // until the run ends.
  std::shared_ptr<desk::data_move::HandOver> hand_over = std::make_shared<desk::data_move::HandOver>();
};

// A delete of statistics waiting for its confirmation.
namespace deleting {
struct All {};
struct Project {
  std::string key;
  std::string name;
};
}  // namespace deleting
using Deleting = std::variant<deleting::All, deleting::Project>;

// One project of an export: its id and the label the section shows.
struct ExportProject {
  std::string id;
  std::string label;
};

class SettingsSheet : public gui::Emits<SettingsEvent> {
 public:
  using Cx = gui::Cx<SettingsSheet>;
  using TextField = ui_kit::text_field::TextField;

  SettingsSheet(Cx& cx, SettingsSheetDeps deps, const ui_tokens::Palette& palette);

  gui::Element render(gui::Window& window, Cx& cx);

  // Opens the sheet afresh: no message, no move target, no confirmation, a
  // new summary asked for and the data folder counted again.
  void open(gui::Window& window, Cx& cx);
  // Keeps what the retention fields hold, then the kit's dismissal.
  void close(Cx& cx);

  // ---- the sheet's own settings (each saved at once)
  void set_layers_beside(bool beside, Cx& cx);
  void toggle_reduced_motion(Cx& cx);
  void change_note(const std::function<void(desk::settings::NoteDefaults&)>& change, Cx& cx);

  // ---- the data folder
  // The platform's folder picker with `prompt`; a chosen folder is checked
  // and kept as the move target, or its refusal becomes the message.
  void choose_folder(const std::string& prompt, Cx& cx);
  void folder_chosen(const std::optional<std::vector<std::filesystem::path>>& answer, Cx& cx);
  // "Move and reopen": hands the move to the mover and asks to quit.
  void start_move(Cx& cx);
  void cancel_move(Cx& cx);

  // ---- usage statistics
  void toggle_stats(bool was, Cx& cx);
  void refresh_stats(Cx& cx);
  void show_retention(std::uint32_t raw_days, std::uint32_t daily_days, Cx& cx);
  void commit_retention(Cx& cx);
  void ask_delete(Deleting what, Cx& cx);
  void cancel_delete(Cx& cx);
  void confirm_delete(Cx& cx);
  void export_stats(std::optional<ExportProject> project, Cx& cx);
  void export_into(const std::filesystem::path& folder, std::optional<ExportProject> project, Cx& cx);

  // Escape: the waiting move target first, then a delete confirmation,
  // else the sheet.
  void escape(Cx& cx);
  // A button to another sheet: this one leaves as the other arrives.
  void leave_for(SettingsEvent event, Cx& cx);

  // Builds one numbered 12 px line of the sheet (a hint when `hint`).
  using LineBuilder = std::function<gui::Element(std::string text, bool hint)>;
  gui::Element usage_section(const LineBuilder& line, Cx& cx);

  const SettingsSheetDeps& deps() const { return deps_; }

  std::optional<std::pair<std::uint64_t, std::uint64_t>> data_size;  // entries, bytes
  std::optional<std::filesystem::path> move_target;
  std::optional<statistics::worker::Summary> summary;
  std::optional<Deleting> deleting;
  bool busy = false;
  std::optional<std::string> notice;
  gui::FocusHandle focus;
  ui_kit::motion::Sheet sheet;
  ui_tokens::Palette palette;
  gui::Handle<TextField> raw_days_field;
  gui::Handle<TextField> daily_days_field;

 private:
  // The store's update with the change; the message is its failure or none.
  void save(const std::function<void(desk::settings::Settings&)>& change);
  void tell_worker(const desk::settings::UsageStatsSettings& in_force);
  void record(audit::Action action);
  void count_data_folder(Cx& cx);
  void exported(std::optional<statistics::worker::Written> result, std::filesystem::path target,
                std::filesystem::path folder, std::optional<ExportProject> project, int attempt, Cx& cx);

  SettingsSheetDeps deps_;
  std::vector<gui::Subscription> subscriptions_;
  bool focus_next_ = false;
};

}  // namespace korvale_desktop::workbench::settings
