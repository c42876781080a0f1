// Export…: the user picks a folder, the sheet names a new dated folder in
// it and the statistics worker writes the files there. The outcome goes to
// the message line; a successful export is audited.
#include <fmt/format.h>

#include <system_error>

#include "korvale-desktop/statistics/sheet/export_dir.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::statistics::sheet {

namespace {

using Cx = StatsSheet::Cx;
using Written = worker::Written;

constexpr std::string_view kNoAnswer = "Not exported: the statistics did not answer.";
// How many times a dated name that someone else took meanwhile moves on to
// the next free one before the failure is shown.
constexpr int kTakenRetries = 8;

bool taken(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// One export command and the wait for its answer. The worker makes the
// folder exclusively and, on a failure, removes what it made: a folder that
// is there after a failure was made by someone else, and the export moves
// on to the next free name.
void send_export(StatsSheet& sheet, std::filesystem::path picked, std::optional<std::string> filter,
                 std::optional<std::string> name, int retries, Cx& cx, bool first) {
  std::filesystem::path folder = export_dir(picked, name);
  auto answer = std::make_shared<sys::OneShot<Written>>();
  const worker::Sent sent =
      worker_of(sheet).send(worker::cmd::Export{.folder = folder, .project = filter, .reply = answer->sender()});
  if (sent != worker::Sent::Handed) {
    if (!first) {
      sheet.message = std::string(kNoAnswer);
      cx.notify();
    }
    return;
  }
  if (first) {
    sheet.message = "Exporting…";
    cx.notify();
  }
  cx.spawn_background([answer, wait = sheet.export_wait] { return answer->wait_for(wait); })
      .then(cx.weak(),
            [picked = std::move(picked), folder, filter = std::move(filter), name = std::move(name), retries](
                StatsSheet& s, std::optional<Written> got, Cx& c) {
              if (!got) {
                s.message = std::string(kNoAnswer);
              } else if (got->has_value()) {
                if (s.audit) {
                  s.audit(audit::Action::usage_stats_exported(filter ? std::optional<std::string_view>(*filter)
                                                                     : std::nullopt));
                }
                s.message = fmt::format("Exported {} rows to {}.", **got, folder.string());
              } else if (retries > 0 && taken(folder)) {
                send_export(s, picked, filter, name, retries - 1, c, false);
                return;
              } else {
                s.message = fmt::format("Not exported: {}", got->error().text());
              }
              c.notify();
            })
      .detach();
}

}  // namespace

void StatsSheet::export_(gui::Window&, Cx& cx) {
  gui::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.prompt = "Export here";
  gui::App* app = &cx.app();
  // The platform may answer before the prompt call returns, inside this
  // very update of the sheet: the answer is posted.
  app->platform().prompt_for_paths(
      options, [weak = cx.weak(), app](std::optional<std::vector<std::filesystem::path>> answer) {
        if (!answer || answer->empty()) return;
        app->foreground().post([weak, app, folder = answer->front()] {
          weak.update(*app, [&](StatsSheet& s, Cx& c) { s.export_into(folder, c); });
        });
      });
}

void StatsSheet::export_into(const std::filesystem::path& folder, Cx& cx) {
  std::optional<std::string> filter = project_filter();
  std::optional<std::string> name = filter ? std::optional<std::string>(project->name) : std::nullopt;
  send_export(*this, folder, std::move(filter), std::move(name), kTakenRetries, cx, true);
}

}  // namespace korvale_desktop::statistics::sheet
