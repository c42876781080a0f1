#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/statistics/worker/source.h"
#include "platform/sys/channel.h"
#include "platform/sys/error.h"
#include "usage_db/db.h"
#include "usage_layers/forge.h"
#include "usage_layers/lookup.h"
#include "usage_squash/squash.h"
#include "usage_stats/prices/price_table.h"

// The usage statistics worker: one thread, "usage-stats", that alone owns
// the statistics store (stats.sqlite). It pulls the fact lines every
// connected host spools for this desktop, stores and acknowledges them,
// prices calls stored without a price, works out what became of each layer,
// rolls up old statistics, and answers the commands the rest of the desktop
// sends it. Nothing else opens the store.
//
//   worker::spawn({.state_dir = root, .consumer_id = id, .settings = s, .days = worker::local_days()},
//                      service);
//   sys::OneShot<worker::Summary> answer;
//   service.send(worker::cmd::Summary{answer.sender()});
//   auto summary = answer.wait_for(std::chrono::seconds(5));   // nothing: no worker
//
// Commands are handled one at a time, in arrival order, between the
// worker's own scheduled steps; a long step delays those behind it.
namespace korvale_desktop::statistics::worker {

// The statistics part of the desktop's settings; the settings store reads
// and writes it, the worker only keeps what it is told.
using desk::settings::UsageStatsSettings;
using desk::settings::bounded;

template <typename T>
using Reply = typename sys::OneShot<T>::Sender;

using Mono = std::chrono::steady_clock::time_point;
using MonoClock = std::function<Mono()>;
using WallClock = std::function<std::int64_t()>;

struct Summary {
  std::vector<usage_db::Period> periods;
  std::vector<usage_db::Project> projects;
  usage_db::Coverage coverage;
  std::optional<std::string> last_error;
};

// Why a command brought no result: nothing to export, the statistics
// store's failure, or the system's while the export was written. text() is
// what the user reads.
struct WorkerError {
  struct NoStatistics {};  // "there are no statistics to export"
  std::variant<NoStatistics, usage_db::Error, sys::Error> what;

  std::string text() const;
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(what);
  }
};

// Success carries nothing, a count or the report.
using Done = std::expected<void, WorkerError>;
using Written = std::expected<std::uint64_t, WorkerError>;
using ReportAnswer = std::expected<std::optional<usage_db::report::Report>, WorkerError>;

namespace cmd {

struct Sources {
  std::vector<std::unique_ptr<Source>> sources;
};
struct Configure {
  UsageStatsSettings settings;
};
struct Projects {
  std::vector<usage_layers::Project> projects;
};
struct Summary {
  Reply<worker::Summary> reply;
};
struct Report {
  std::optional<std::string> project;  // none: all projects
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  Reply<ReportAnswer> reply;
};
struct Export {
  std::filesystem::path folder;  // made by the export; must not exist yet
  std::optional<std::string> project;
  Reply<Written> reply;
};
struct Delete {
  std::optional<std::string> project;  // none: everything
  Reply<Done> reply;
};
struct Mark {
  std::string project;
  std::string layer;
  std::optional<bool> merged;  // none drops the mark
};
struct Conflict {
  std::string project;
  std::string layer;
  bool conflict = false;
};

}  // namespace cmd

using Cmd = std::variant<cmd::Sources, cmd::Configure, cmd::Projects, cmd::Summary, cmd::Report, cmd::Export,
                         cmd::Delete, cmd::Mark, cmd::Conflict>;

// What a host last accepted as its configuration.
struct Told {
  std::uint64_t generation = 0;
  bool enabled = false;
  friend bool operator==(const Told&, const Told&) = default;
};

struct Backoff {
  Mono retry_at;
  std::chrono::seconds delay;
};

// How the worker is made: fixed at the desktop's start.
struct WorkerArgs {
  std::filesystem::path state_dir;
  std::string consumer_id;
  UsageStatsSettings settings;
  usage_db::DayOf days;
  WallClock clock;  // empty: now_ms
  MonoClock mono;   // empty: the steady clock
};

inline constexpr std::chrono::seconds kPullEvery{15};
inline constexpr std::chrono::seconds kLayersEvery{600};
inline constexpr std::chrono::seconds kRetainEvery{21600};
inline constexpr std::chrono::seconds kRepriceGrace{21600};
inline constexpr std::chrono::seconds kRepricePause{1};
inline constexpr std::chrono::seconds kRepriceRetry{600};
inline constexpr std::chrono::seconds kFirstBackoff{15};
inline constexpr std::chrono::seconds kLongestBackoff{600};
inline constexpr std::uint32_t kPullsPerRound = 40;
inline constexpr std::uint32_t kPullBytes = 524'288;
inline constexpr std::uint64_t kRepriceBatch = 2000;

class Worker {
 public:
  explicit Worker(WorkerArgs args);

  // ---- the thread
  // The start step: with statistics on, the store is made and an enabled
  // period opened.
  void start();
  // When the next scheduled step is due.
  Mono deadline() const;
  // One turn of the main loop after its wait: the command that came (if
  // any), then every scheduled step that is due.
  void turn(std::optional<Cmd> command);
  // The loop: waits for a command or the next deadline, until every
  // sending half of the channel is gone.
  void run(sys::Channel<Cmd>& commands);

  // ---- the parts
  void command(Cmd command);
  void pull_round();
  // The open store; with `create` the folder and file are made when missing.
  usage_db::Db* db(bool create);
  // A warning "usage statistics: <message>", and the last failure text.
  void fail(std::string_view message, const usage_db::Error& error);
  void fail_text(std::string_view message, std::string_view error);

  // ---- state (read by tests)
  std::filesystem::path dir;
  std::string consumer_id;
  usage_db::DayOf days;
  std::optional<usage_db::Db> store;
  std::optional<std::string> last_error;
  std::vector<std::unique_ptr<Source>> sources;
  std::map<std::string, Told> told;
  std::set<std::pair<std::string, std::uint64_t>> drained;
  std::map<std::string, std::string> hub_hosts;
  std::map<std::string, Backoff> backoff;
  std::vector<usage_layers::Project> projects;
  std::set<std::pair<std::string, std::string>> known_roots;
  usage_layers::Conflicts conflicts;
  std::optional<::usage_stats::prices::PriceTable> prices;
  WallClock clock;
  MonoClock mono;
  usage_layers::ForgeCache forge_cache;
  usage_squash::SquashCache squash_cache;
  std::map<std::string, bool> has_stats;
  usage_layers::AskForge forge;
  Mono pull_due;
  Mono layers_due;
  Mono retention_due;
  Mono reprice_grace;
  std::chrono::seconds squash_budget{4};
  std::optional<Mono> reprice_due;
  std::uint64_t reprice_batch = kRepriceBatch;
  std::uint32_t raw_days = 90;
  std::uint32_t daily_days = 365;
  bool enabled = false;
  // Hosts whose "no usage statistics" answer is already on record in this
  // worker's life: an older host stays older while it is connected, and one
  // gap tells it.
  std::set<std::string> older_noted;

 private:
  void reprice_step();
  void layer_job();
  void retention_step();
  bool take_batch(const std::string& key, const host_wire::usage::Batch& batch, std::uint64_t& kept);
  void back_off(const std::string& key, std::string_view error);
  void older_host(const std::string& key);
  bool visit(Source& source, const host_wire::usage::Config& config, std::uint64_t& kept);
  void set_days(const UsageStatsSettings& settings);

  void on(cmd::Sources& c);
  void on(cmd::Configure& c);
  void on(cmd::Projects& c);
  void on(cmd::Summary& c);
  void on(cmd::Report& c);
  void on(cmd::Export& c);
  void on(cmd::Delete& c);
  void on(cmd::Mark& c);
  void on(cmd::Conflict& c);
};

// The cell that holds the sending half of the running worker's channel,
// and the worker's thread. Start-up owns the desktop's; tests make their
// own. Dropping one ends its worker and waits for it.
// What became of a command handed to the cell.
enum class Sent {
  NoWorker,  // no worker was ever set: dropped
  Ended,     // the worker has ended: dropped
  Handed,
};

class Service {
 public:
  // False when the cell holds a sender already (the new one is dropped).
  bool set(sys::ChannelPtr<Cmd> channel);
  // Hands the command over; dropped (closing its reply channel) when no
  // worker runs.
  Sent send(Cmd command);
  // Whether a worker was ever started into this cell.
  bool started();
  // Keeps the worker's thread, to wait for it when the cell goes.
  void keep(std::thread thread);
  ~Service();

 private:
  std::mutex mutex_;
  sys::ChannelPtr<Cmd> channel_;
  std::vector<std::thread> threads_;
};

// Starts the worker thread once; a thread that cannot be started is logged
// and every command sent afterwards is dropped. A second spawn into a cell
// that is set already runs its start step and ends.
void spawn(WorkerArgs args, Service& service);

}  // namespace korvale_desktop::statistics::worker
