// What the usage statistics section does: the on/off choice, the two
// retention numbers, and the summary, delete and export it asks of the
// statistics worker. Every answer is awaited on the background executor
// and reaches the sheet only while it is still there.
#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "korvale-desktop/statistics/sheet/export_dir.h"
#include "korvale-desktop/workbench/settings/retention.h"
#include "korvale-desktop/workbench/settings/sheet.h"

namespace korvale_desktop::workbench::settings {

namespace {

namespace cmd = statistics::worker::cmd;

// Retries of an export whose folder was taken between naming and making.
constexpr int kExportAttempts = 5;

// Sends `make(sender)` to the worker and waits up to `limit` for its answer
// off the UI thread; `done(sheet, answer, cx)` then runs on the UI thread,
// the answer none when it timed out or the worker dropped it. False (and
// nothing waits) when the command could not be handed over.
template <typename T, typename Make, typename Done>
bool ask(statistics::worker::Service& service, Make make, std::chrono::seconds limit, Done done, SettingsSheet::Cx& cx) {
  auto answer = std::make_shared<sys::OneShot<T>>();
  if (service.send(make(answer->sender())) != statistics::worker::Sent::Handed) return false;
  cx.spawn_background([answer, limit] { return answer->wait_for(limit); })
      .then(cx.weak(), [done](SettingsSheet& s, std::optional<T> got, SettingsSheet::Cx& c) { done(s, std::move(got), c); })
      .detach();
  return true;
}

}  // namespace

void SettingsSheet::tell_worker(const desk::settings::UsageStatsSettings& in_force) {
  (void)deps_.stats->send(cmd::Configure{.settings = in_force});
}

void SettingsSheet::toggle_stats(bool was, Cx& cx) {
  save([was](desk::settings::Settings& s) { s.usage_stats.enabled = !was; });
  // The worker and the audit log follow the settings in force, also when
  // they could not be written.
  tell_worker(deps_.settings->get().usage_stats);
  record(was ? audit::Action::usage_stats_turned_off() : audit::Action::usage_stats_turned_on());
  refresh_stats(cx);
  cx.notify();
}

void SettingsSheet::refresh_stats(Cx& cx) {
  statistics::worker::Service& service = *deps_.stats;
  if (!service.started()) return;
  (void)ask<statistics::worker::Summary>(
      service, [](auto reply) { return cmd::Summary{std::move(reply)}; }, kSummaryWait,
      [](SettingsSheet& s, std::optional<statistics::worker::Summary> got, Cx& c) {
        s.summary = std::move(got);
        c.notify();
      },
      cx);
}

void SettingsSheet::show_retention(std::uint32_t raw_days, std::uint32_t daily_days, Cx& cx) {
  const auto put = [&](const gui::Handle<TextField>& field, std::uint32_t days) {
    const std::string text = std::to_string(days);
    if (field.read(cx.app()).state.text == text) return;
    field.update(cx.app(), [&](TextField& f, gui::Cx<TextField>& fcx) { f.set_text(text, fcx); });
  };
  put(raw_days_field, raw_days);
  put(daily_days_field, daily_days);
}

void SettingsSheet::commit_retention(Cx& cx) {
  const desk::settings::UsageStatsSettings old = deps_.settings->get().usage_stats;
  const auto raw_read = read_days(raw_days_field.read(cx.app()).state.text);
  const auto daily_read = read_days(daily_days_field.read(cx.app()).state.text);
  if (!raw_read || !daily_read) {
    notice = std::string(kDaysRefused);
    show_retention(old.raw_days, old.daily_days, cx);
    cx.notify();
    return;
  }
  const desk::settings::UsageStatsSettings now =
      desk::settings::bounded({.enabled = old.enabled, .raw_days = *raw_read, .daily_days = *daily_read});
  if (now.raw_days != old.raw_days || now.daily_days != old.daily_days) {
    save([now](desk::settings::Settings& s) { s.usage_stats = now; });
    tell_worker(now);
  }
  show_retention(now.raw_days, now.daily_days, cx);
  cx.notify();
}

void SettingsSheet::ask_delete(Deleting what, Cx& cx) {
  deleting = std::move(what);
  cx.notify();
}

void SettingsSheet::cancel_delete(Cx& cx) {
  deleting.reset();
  cx.notify();
}

void SettingsSheet::confirm_delete(Cx& cx) {
  auto what = std::exchange(deleting, std::nullopt);
  cx.notify();
  if (!what) return;
  statistics::worker::Service& service = *deps_.stats;
  if (!service.started()) return;
  const auto* project = std::get_if<deleting::Project>(&*what);
  std::optional<std::string> key = project ? std::optional(project->key) : std::nullopt;
  std::optional<std::string> name = project ? std::optional(project->name) : std::nullopt;
  const bool sent = ask<statistics::worker::Done>(
      service, [key](auto reply) { return cmd::Delete{.project = key, .reply = std::move(reply)}; }, kLongWait,
      [key, name](SettingsSheet& s, std::optional<statistics::worker::Done> got, Cx& c) {
        s.busy = false;
        if (!got) {
          s.notice = "Not deleted: the statistics did not answer.";
        } else if (!*got) {
          s.notice = fmt::format("Not deleted: {}", got->error().text());
        } else {
          s.record(audit::Action::usage_stats_deleted(key ? std::optional<std::string_view>(*key) : std::nullopt));
          s.notice = name ? fmt::format("{}'s statistics are deleted.", *name)
                          : std::string("All usage statistics are deleted.");
        }
        s.refresh_stats(c);
        c.notify();
      },
      cx);
  if (sent) busy = true;
}

void SettingsSheet::export_stats(std::optional<ExportProject> project, Cx& cx) {
  gui::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.prompt = "Export here";
  cx.app().platform().prompt_for_paths(
      options, [weak = cx.weak(), app = &cx.app(), project = std::move(project)](
                   std::optional<std::vector<std::filesystem::path>> answer) {
        if (!answer || answer->empty()) return;
        app->foreground().post([weak, app, project, folder = answer->front()] {
          weak.update(*app, [&](SettingsSheet& s, Cx& c) { s.export_into(folder, project, c); });
        });
      });
}

void SettingsSheet::export_into(const std::filesystem::path& folder, std::optional<ExportProject> project, Cx& cx) {
  const std::filesystem::path target =
      statistics::sheet::export_dir(folder, project ? std::optional(project->label) : std::nullopt);
  statistics::worker::Service& service = *deps_.stats;
  if (!service.started()) return;
  std::optional<std::string> id = project ? std::optional(project->id) : std::nullopt;
  const bool sent = ask<statistics::worker::Written>(
      service, [target, id](auto reply) { return cmd::Export{.folder = target, .project = id, .reply = std::move(reply)}; },
      kLongWait,
      [target, folder, project](SettingsSheet& s, std::optional<statistics::worker::Written> got, Cx& c) {
        s.exported(std::move(got), target, folder, project, 1, c);
      },
      cx);
  if (!sent) return;
  busy = true;
  notice = "Exporting…";
  cx.notify();
}

void SettingsSheet::exported(std::optional<statistics::worker::Written> result, std::filesystem::path target,
                             std::filesystem::path folder, std::optional<ExportProject> project, int attempt,
                             Cx& cx) {
  // The export makes its folder exclusively: a failure with the folder now
  // standing there means another export or program took the name after it
  // was chosen. The next free name is tried, never the taken folder.
  std::error_code ec;
  if (result && !*result && attempt < kExportAttempts && std::filesystem::exists(target, ec)) {
    const std::filesystem::path next = statistics::sheet::export_dir(folder, project ? std::optional(project->label) : std::nullopt);
    std::optional<std::string> id = project ? std::optional(project->id) : std::nullopt;
    const bool sent = ask<statistics::worker::Written>(
        *deps_.stats,
        [next, id](auto reply) { return cmd::Export{.folder = next, .project = id, .reply = std::move(reply)}; },
        kLongWait,
        [next, folder, project, attempt](SettingsSheet& s, std::optional<statistics::worker::Written> got, Cx& c) {
          s.exported(std::move(got), next, folder, project, attempt + 1, c);
        },
        cx);
    if (sent) return;
  }
  busy = false;
  if (!result) {
    notice = "Not exported: the statistics did not answer.";
  } else if (!*result) {
    notice = fmt::format("Not exported: {}", result->error().text());
  } else {
    record(audit::Action::usage_stats_exported(project ? std::optional<std::string_view>(project->id) : std::nullopt));
    notice = fmt::format("Exported {} rows to {}: four CSV files and stats.json.", **result, target.string());
  }
  cx.notify();
}

}  // namespace korvale_desktop::workbench::settings
