#include "korvale-desktop/statistics/worker/worker.h"

#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "platform/sys/folders.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::statistics::worker {
namespace {

constexpr std::string_view kTarget = "korvale_desktop::statistics::worker";

}  // namespace

Worker::Worker(WorkerArgs args)
    : dir(args.state_dir / "usage-stats"),
      consumer_id(std::move(args.consumer_id)),
      days(std::move(args.days)),
      clock(args.clock ? std::move(args.clock) : WallClock(now_ms)),
      mono(args.mono ? std::move(args.mono) : MonoClock([] { return std::chrono::steady_clock::now(); })),
      forge(usage_layers::ask_forge()),
      enabled(args.settings.enabled) {
  if (!days) days = local_days();
  set_days(args.settings);
  const Mono now = mono();
  pull_due = now;
  layers_due = now;
  retention_due = now;
  reprice_grace = now + kRepriceGrace;
  reprice_due = now;
}

void Worker::set_days(const UsageStatsSettings& settings) {
  const UsageStatsSettings kept = bounded(settings);
  raw_days = kept.raw_days;
  daily_days = kept.daily_days;
}

void Worker::fail_text(std::string_view message, std::string_view error) {
  diag::warn(kTarget, fmt::format("usage statistics: {}", message), {{"error", error}});
  last_error = fmt::format("{}: {}", message, error);
}

void Worker::fail(std::string_view message, const usage_db::Error& error) { fail_text(message, error.text()); }

void Worker::start() {
  if (!enabled) return;
  const std::int64_t now = clock();
  if (usage_db::Db* db_now = db(true)) {
    if (auto on = db_now->enable(now); !on) fail("statistics not turned on", on.error());
  }
}

Mono Worker::deadline() const {
  const Mono retention = reprice_due ? std::max(retention_due, reprice_grace) : retention_due;
  Mono earliest = std::min({pull_due, layers_due, retention});
  if (reprice_due) earliest = std::min(earliest, *reprice_due);
  return earliest;
}

void Worker::turn(std::optional<Cmd> received) {
  auto retention_deadline = [this] { return reprice_due ? std::max(retention_due, reprice_grace) : retention_due; };
  // The retention deadline as the wait saw it, or as the command moved it
  // (new kept days); a repricing batch finishing in this turn does not
  // pull retention forward into it.
  const Mono waited_for = retention_deadline();
  if (received) command(std::move(*received));
  const Mono retention = std::min(waited_for, retention_deadline());
  const Mono now = mono();
  if (reprice_due && now >= *reprice_due) reprice_step();
  if (now >= pull_due) {
    pull_round();
    pull_due = mono() + kPullEvery;
  }
  if (now >= layers_due) {
    if (enabled) layer_job();
    layers_due = mono() + kLayersEvery;
  }
  if (now >= retention) retention_step();
}

void Worker::run(sys::Channel<Cmd>& commands) {
  start();
  for (;;) {
    const Mono until = deadline();
    const Mono now = mono();
    sys::RecvStatus status = sys::RecvStatus::Ok;
    std::optional<Cmd> received =
        commands.recv_for(until > now ? until - now : std::chrono::steady_clock::duration::zero(), &status);
    if (status == sys::RecvStatus::Closed) return;
    turn(std::move(received));
  }
}

void Worker::reprice_step() {
  // Never the throwing form: an exception here would end the desktop.
  std::error_code ec;
  const bool file = std::filesystem::exists(dir / "stats.sqlite", ec);
  usage_db::Db* db_now = db(false);
  std::string error;
  if (db_now) {
    auto done = db_now->reprice(reprice_batch);
    if (done) {
      if (done->done) {
        reprice_due.reset();
      } else {
        reprice_due = mono() + kRepricePause;
      }
      return;
    }
    error = done.error().text();
  } else if (!file) {
    reprice_due.reset();
    return;
  } else {
    error = last_error.value_or("store not opened");
  }
  fail_text("calls without a price not priced", error);
  reprice_due = mono() + kRepriceRetry;
}

void Worker::retention_step() {
  const std::int64_t now = clock();
  if (usage_db::Db* db_now = db(false)) {
    if (auto kept = db_now->retain(now, raw_days, daily_days); !kept) fail("old statistics not rolled up", kept.error());
  }
  retention_due = mono() + kRetainEvery;
}

void Worker::layer_job() {
  const std::vector<usage_layers::Project> list = projects;
  const std::int64_t now_ms = clock();
  for (const auto& project : list) {
    std::vector<std::pair<std::string, std::optional<std::string>>> folders;
    folders.emplace_back(project.root.string(), std::nullopt);
    for (const auto& layers : project.layers) {
      for (const auto& record : usage_squash::records_of(layers)) {
        // The project root stands in for the base layer.
        if (record.id == "base") continue;
        folders.emplace_back(record.working_directory, record.id);
      }
    }
    for (auto& [folder, layer] : folders) {
      // Tried once per worker life, even when the store was not there.
      if (!known_roots.emplace(project.id, folder).second) continue;
      usage_db::Db* db_now = db(false);
      if (!db_now) continue;
      usage_db::ProjectRoot root{project.id, folder, layer};
      if (auto added = db_now->add_project_root(root, project.name); !added) {
        fail("project folders not kept", added.error());
      }
    }
  }
  if (!store) return;
  std::set<std::string> with_statistics;
  for (const auto& project : list) {
    const bool has = store->has_statistics(project.id).value_or(false);
    has_stats[project.id] = has;
    if (has) with_statistics.insert(project.id);
  }
  std::vector<usage_db::Layer> rows;
  {
    usage_squash::SquashRun run = usage_squash::SquashRun::fresh(dir, squash_cache);
    run.budget = squash_budget;
    const usage_layers::Forge asked = usage_layers::cached_forge(forge_cache, forge, mono);
    rows = usage_layers::look_all(list, with_statistics, *store, conflicts, asked, now_ms, run);
  }
  for (const auto& row : rows) {
    if (auto written = store->upsert_layer(row); !written) {
      fail("layers not kept", written.error());
      break;
    }
  }
}

usage_db::Db* Worker::db(bool create) {
  if (store) return &*store;
  const auto file = dir / "stats.sqlite";
  std::error_code ec;
  // Without `create` only an existing file is opened; one that cannot be
  // looked up counts as missing.
  if (!create && !std::filesystem::exists(file, ec)) return nullptr;
  // Private from the start, as the store inside it.
  if (auto made = sys::make_folders(dir, sys::kPrivateFolderMode); !made) {
    diag::warn(kTarget, "usage statistics store not opened", {{"error", made.error().text()}});
    last_error = made.error().text();
    return nullptr;
  }
  auto opened = usage_db::Db::open(file, days);
  if (!opened) {
    const std::string text = opened.error().text();
    diag::warn(kTarget, "usage statistics store not opened", {{"error", text}});
    last_error = text;
    return nullptr;
  }
  store.emplace(std::move(*opened));
  last_error.reset();
  return &*store;
}

// ---- the service

bool Service::set(sys::ChannelPtr<Cmd> channel) {
  std::lock_guard lock(mutex_);
  if (channel_) return false;
  channel_ = std::move(channel);
  return true;
}

Sent Service::send(Cmd command) {
  std::lock_guard lock(mutex_);
  if (!channel_) return Sent::NoWorker;
  // A worker that has ended closed its channel: the command comes back and
  // is dropped here, closing its reply channel.
  return channel_->send(std::move(command)) ? Sent::Handed : Sent::Ended;
}

bool Service::started() {
  std::lock_guard lock(mutex_);
  return channel_ != nullptr;
}

void Service::keep(std::thread thread) {
  std::lock_guard lock(mutex_);
  // A second worker ends at once; it is joined with the first.
  threads_.push_back(std::move(thread));
}

Service::~Service() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (channel_) channel_->close();
    threads = std::move(threads_);
  }
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

void spawn(WorkerArgs args, Service& service) {
  auto channel = sys::make_channel<Cmd>();
  auto worker = std::make_shared<Worker>(std::move(args));
  std::thread thread;
  try {
    thread = sys::spawn_thread("usage-stats", [worker, channel] {
      worker->run(*channel);
      // Commands sent after the end are refused at once, so their reply
      // channels close rather than wait.
      channel->close();
    });
  } catch (const std::system_error&) {
    diag::warn(kTarget, "usage statistics not started", {{"error", "the thread could not be started"}});
    return;
  }
  // A second worker into one cell: its channel has no sender left, so it
  // runs its start step and ends.
  if (!service.set(channel)) channel->close();
  service.keep(std::move(thread));
}

}  // namespace korvale_desktop::statistics::worker
