// The worker's commands: the only way the rest of the desktop changes what
// the worker works with (hosts, projects, settings, merge-test conflicts)
// or asks it for statistics.
#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "usage_squash/row.h"
#include "usage_stats/export/write_all.h"

namespace korvale_desktop::statistics::worker {
namespace {

constexpr std::string_view kTarget = "korvale_desktop::statistics::worker";

}  // namespace

std::string WorkerError::text() const {
  // The visit needs an overload for each kind of error, so a new kind has to be given its text
  // here before this compiles.
  struct Text {
    std::string operator()(const NoStatistics&) const { return "there are no statistics to export"; }
    std::string operator()(const usage_db::Error& error) const { return error.text(); }
    std::string operator()(const sys::Error& error) const { return error.text(); }
  };
  return std::visit(Text{}, what);
}

void Worker::command(Cmd received) {
  // The handlers get a mutable reference to the command held by this call, so they may move its
  // parts out instead of copying them.
  std::visit([this](auto& c) { on(c); }, received);
}

void Worker::on(cmd::Sources& c) {
  sources = std::move(c.sources);
  // Makes a pull due at once, so the new sources need not wait out the time set for the old ones.
  pull_due = mono();
}

void Worker::on(cmd::Configure& c) {
  // Kept to compare with once the settings are applied, so that sending the same day counts again
  // does not bring the retention forward.
  const std::uint32_t raw_before = raw_days;
  const std::uint32_t daily_before = daily_days;
  set_days(c.settings);
  if (c.settings.enabled != enabled) {
    enabled = c.settings.enabled;
    const std::int64_t now = clock();
    if (usage_db::Db* db_now = db(enabled)) {
      auto changed = enabled ? db_now->enable(now) : db_now->disable(now);
      // A failure is noted but does not stop the switch: the flag keeps its new value and the
      // steps below still run.
      if (!changed) fail("statistics not turned on or off", changed.error());
    }
    drained.clear();
    pull_due = mono();
    layers_due = pull_due;
  }
  if (raw_days != raw_before || daily_days != daily_before) retention_due = mono();
}

void Worker::on(cmd::Projects& c) {
  projects = std::move(c.projects);
  layers_due = mono();
}

void Worker::on(cmd::Summary& c) {
  Summary summary;
  if (usage_db::Db* db_now = db(false)) {
    // Each part falls back to empty on its own, so a query that fails does not cost the others and
    // a reply is still sent.
    summary.periods = db_now->periods().value_or(std::vector<usage_db::Period>{});
    summary.projects = db_now->projects().value_or(std::vector<usage_db::Project>{});
    summary.coverage = db_now->coverage().value_or(usage_db::Coverage{});
  }
  summary.last_error = last_error;
  (void)c.reply.send(std::move(summary));
}

void Worker::on(cmd::Report& c) {
  usage_db::Db* db_now = db(false);
  // Having no database is not an error for a report: the reply is an empty optional, where an
  // export answers NoStatistics.
  if (!db_now) {
    (void)c.reply.send(std::optional<usage_db::report::Report>());
    return;
  }
  // Deriving comes before the report, and its failure is the answer: no report is made from rows
  // that could not be derived.
  if (auto derived = db_now->derive(); !derived) {
    (void)c.reply.send(std::unexpected(WorkerError{std::move(derived.error())}));
    return;
  }
  auto made = db_now->report(c.project, c.from_ms, c.to_ms);
  if (!made) {
    (void)c.reply.send(std::unexpected(WorkerError{std::move(made.error())}));
    return;
  }
  (void)c.reply.send(std::optional<usage_db::report::Report>(std::move(*made)));
}

void Worker::on(cmd::Export& c) {
  usage_db::Db* db_now = db(false);
  if (!db_now) {
    (void)c.reply.send(std::unexpected(WorkerError{WorkerError::NoStatistics{}}));
    return;
  }
  if (auto derived = db_now->derive(); !derived) {
    (void)c.reply.send(std::unexpected(WorkerError{std::move(derived.error())}));
    return;
  }
  // All rows are read before any is written, so a failure in the database is answered before
  // write_all is called on the folder.
  auto rows = db_now->export_rows(c.project);
  if (!rows) {
    (void)c.reply.send(std::unexpected(WorkerError{std::move(rows.error())}));
    return;
  }
  if (auto written = ::usage_stats::exports::write_all(c.folder, *rows); !written) {
    (void)c.reply.send(std::unexpected(WorkerError{std::move(written.error())}));
    return;
  }
  (void)c.reply.send(static_cast<std::uint64_t>(rows->rows()));
}

void Worker::on(cmd::Delete& c) {
  // Without a database there is nothing to delete, and the command goes on to forget what is held
  // in memory.
  if (usage_db::Db* db_now = db(false)) {
    auto deleted = c.project ? db_now->delete_project(*c.project) : db_now->delete_all();
    // On failure it leaves before anything in memory is forgotten, as the stored statistics were
    // not deleted.
    if (!deleted) {
      (void)c.reply.send(std::unexpected(WorkerError{std::move(deleted.error())}));
      return;
    }
  }
  // For a single project only its own entries are forgotten; the sources are not told to clear, as
  // that is not limited to a project.
  if (c.project) {
    std::erase_if(known_roots, [&](const auto& pair) { return pair.first == *c.project; });
    has_stats.erase(*c.project);
    (void)c.reply.send(Done{});
    return;
  }
  for (auto& source : sources) {
    if (!source->connected()) continue;
    // A source that fails to clear is logged and passed over, so that one host does not stop the
    // rest.
    if (auto cleared = source->call(Clear{consumer_id}); !cleared) {
      diag::debug(kTarget, "usage statistics not cleared",
                  {{"host", source->key()}, {"error", cleared.error().text}});
    }
  }
  hub_hosts.clear();
  told.clear();
  drained.clear();
  known_roots.clear();
  has_stats.clear();
  older_noted.clear();
  // Statistics that were on stay on after everything is deleted: they are enabled anew, counting
  // from now.
  if (enabled) {
    const std::int64_t now = clock();
    if (usage_db::Db* db_now = db(true)) {
      if (auto on = db_now->enable(now); !on) fail("statistics not turned on again", on.error());
    }
  }
  pull_due = mono();
  (void)c.reply.send(Done{});
}

void Worker::on(cmd::Mark& c) {
  // A dropped mark gives the layer back to the squash search, which must
  // not remember having looked already.
  if (!c.merged) {
    // Matches on project and layer alone, so every miss of this layer goes, whatever the rest of
    // its key.
    std::erase_if(squash_cache.misses,
                  [&](const auto& miss) { return std::get<0>(miss) == c.project && std::get<1>(miss) == c.layer; });
  }
  const std::int64_t now = clock();
  const auto project = std::ranges::find(projects, c.project, &usage_layers::Project::id);
  if (project == projects.end()) return;
  usage_db::Db* db_now = db(false);
  if (!db_now) return;
  // The project may have several sets of layers; the first that holds the layer settles the mark
  // and ends the search.
  for (const auto& layers : project->layers) {
    const auto records = usage_squash::records_of(layers);
    const auto record = std::ranges::find(records, c.layer, &::layers::manifest::LayerRecord::id);
    if (record == records.end()) continue;
    // The base layer is the project itself: nothing to mark.
    if (record->id == "base") return;
    std::optional<usage_db::Layer> stored = db_now->layer(project->id, record->id).value_or(std::nullopt);
    // Starts from the stored row, so that fields not touched below, such as its creation time, are
    // kept; a layer not yet stored is created as of now.
    usage_db::Layer row = stored.value_or(usage_db::Layer{.project_id = project->id, .layer_id = record->id, .created_ms = now});
    row.kind = "sub";
    row.name = record->display_name;
    // The old outcome is wiped before the new one is set. When the mark is dropped, neither branch
    // below runs and these fields stay empty.
    row.merge_commit.reset();
    row.outcome.reset();
    row.merge_method.reset();
    row.merged_ms.reset();
    row.lines_added.reset();
    row.lines_removed.reset();
    // The mark has three states. Comparing with false leaves out the unset one, which `!c.merged`
    // would let in.
    if (c.merged == false) {
      row.outcome = record->lifecycle == ::layers::manifest::LayerLifecycle::Archived ? "discarded" : "open";
      row.merge_method = "user";
    } else if (c.merged == true) {
      row.outcome = "merged";
      row.merge_method = "user";
      row.merged_ms = now;
      // When the work cannot be worked out, the layer is still marked merged, just without line
      // counts.
      if (const auto work = usage_layers::work(project->root, *record)) {
        row.lines_added = work->added;
        row.lines_removed = work->removed;
      }
    }
    if (auto written = db_now->upsert_layer(row); !written) fail("the layer not marked", written.error());
    return;
  }
}

void Worker::on(cmd::Conflict& c) {
  if (c.conflict) {
    conflicts.emplace(c.project, c.layer);
  } else {
    conflicts.erase({c.project, c.layer});
  }
  // Due whether a conflict came or went, so that the layers are looked at again with the new
  // state.
  layers_due = mono();
}

}  // namespace korvale_desktop::statistics::worker
