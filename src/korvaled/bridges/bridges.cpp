#include "korvaled/bridges/bridges.h"

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/tasks/task_journal.h"
#include "bridge_net/endpoint_name.h"
#include "korvaled/bridges/bridge_address.h"
#include "platform/errors/try.h"

namespace korvaled::bridges {

namespace {

constexpr std::string_view kTarget = "korvaled::bridges";

std::shared_ptr<const HostServices> complete(HostServices services, const std::filesystem::path& state) {
  if (!services.audit) services.audit = std::make_shared<AuditTrail>(AuditTrail::file_of(state));
  return std::make_shared<const HostServices>(std::move(services));
}

hw::Topology empty_topology(const hw::LayerKey& layer) {
  hw::Topology topology;
  topology.layer = layer;
  return topology;
}

}  // namespace

std::string endpoint_of(const hw::LayerKey& layer) {
  return bridge_net::endpoint_name(layer.workspace, layer.canvas, layer.layer);
}

Bridges::Bridges(Setup setup) : setup_(std::move(setup)), services_(complete(setup_.services, setup_.state)) {
  load_plans();
}

Bridges::~Bridges() { stop(); }

void Bridges::stop() {
  std::lock_guard lock(bridges_mutex_);
  stopped_ = true;
  // Servers first, so that no request changes tasks while the writers end.
  for (auto& [name, layer] : bridges_) layer.server.reset();
  bridges_.clear();
  services_->opener.opener->let_go();
}

std::optional<hw::Topology> Bridges::read_topology(const hw::LayerKey& layer) const {
  auto path = store_file(setup_.state, layer.workspace, endpoint_of(layer), kTopologyFile);
  if (!path) return std::nullopt;
  auto topology = read_json<hw::Topology>(*path);
  if (!topology || topology->layer != layer) return std::nullopt;
  return topology;
}

void Bridges::apply_scopes(const hw::Topology& topology) const {
  if (!setup_.portal_scope) return;
  const std::string prefix = hw::layer_prefix(topology.layer);
  for (const auto& portal : topology.portals) {
    setup_.portal_scope(fmt::format("{}:{}", prefix, portal.node_id), portal.profile, topology.layer.workspace);
  }
}

std::expected<Bridges::Layer*, Error> Bridges::ensure(const hw::LayerKey& key) {
  const std::string endpoint = endpoint_of(key);
  if (auto found = bridges_.find(endpoint); found != bridges_.end()) return &found->second;
  if (stopped_) return std::unexpected(Error::ending("no new bridges: the service is ending"));

  hw::Topology topology = read_topology(key).value_or(empty_topology(key));
  apply_scopes(topology);
  if (setup_.topology_seen) setup_.topology_seen(topology);

  const auto tasks_path = store_file(setup_.state, key.workspace, endpoint, kTasksFile);
  bridge_core::tasks::TaskStore store;
  bridge_core::tasks::JournalFound journal;
  std::optional<std::filesystem::path> writer_path = tasks_path;
  if (tasks_path) {
    auto loaded = bridge_core::tasks::load_file(*tasks_path, wall_ms() / 1000);
    if (!loaded) {
      // An unreadable file could not even be moved aside: never write over it.
      warn_unreadable(*tasks_path, loaded.error());
      writer_path.reset();
    } else {
      if (loaded->problem) warn_unreadable(*tasks_path, *loaded->problem);
      if (loaded->journal.problem) {
        warn_unreadable(bridge_core::tasks::journal_path(*tasks_path), *loaded->journal.problem);
      }
      store = std::move(loaded->store);
      journal = std::move(loaded->journal);
    }
  }
  store.resume(setup_.task_prefix);
  auto writer = std::make_shared<TaskWriter>(writer_path, journal);
  // A journal that cannot be gone on with is replaced now rather than on the first answer.
  (void)writer->start(store);

  auto notes = std::make_shared<NoteMap>();
  notes->paths = note_paths(setup_.state, topology);
  const std::string prefix = hw::layer_prefix(key);
  auto host = std::make_unique<DaemonHost>(prefix, endpoint, notes, services_);

  bridge_core::Bridge bridge(endpoint, topology, std::move(store));
  if (setup_.observer) {
    if (auto observer = setup_.observer(key)) bridge.set_observer(std::move(observer), wall_ms());
  }
  auto shared = Shared::with_limits(
      bridge_net::server::State{std::move(bridge), std::move(host)},
      [writer, listener = outbox_listener_, key](const bridge_core::tasks::TaskStore& tasks,
                                            const bridge_core::tasks::Change& change,
                                            bridge_net::server::SaveMode mode) -> std::expected<void, std::string> {
        // The bridge server hears the words only.
        if (auto saved = writer->save(tasks, change, mode); !saved) return std::unexpected(saved.error().text());
        // An item kept for another machine: whoever carries it is told now
        // rather than finding it at its next look.
        if (!change.queued.empty()) (*listener)(key);
        return {};
      },
      setup_.limits);
  auto started = bridge_net::server::start(setup_.socket_dir, endpoint, shared);
  if (!started) return std::unexpected(Error::io(std::move(started.error())));
  auto server = std::move(*started);
  if (setup_.bridge_addr) {
    if (auto tcp = server->listen_tcp(*setup_.bridge_addr); !tcp) {
      diag::warn(kTarget, "no TCP bridge for this layer", {{"error", tcp.error()}, {"endpoint", endpoint}});
    }
  }
  diag::info(kTarget, "bridge endpoint started",
             {{"endpoint", endpoint}, {"workspace", key.workspace}, {"canvas", key.canvas}, {"layer", key.layer}});
  auto [entry, inserted] =
      bridges_.emplace(endpoint, Layer{key, std::move(notes), std::move(writer), std::move(server)});
  if (!inserted) return std::unexpected(Error::internal("bridge endpoint vanished"));
  return &entry->second;
}

void Bridges::OutboxListener::operator()(const hw::LayerKey& layer) {
  std::lock_guard lock(mutex);
  if (call) call();
  std::erase_if(subscribers, [](const auto& subscriber) { return subscriber->closed(); });
  for (const auto& subscriber : subscribers) (void)subscriber->try_send(layer);
}

void Bridges::subscribe_outbox(std::shared_ptr<sys::Channel<hw::LayerKey>> subscriber) {
  std::lock_guard lock(outbox_listener_->mutex);
  std::erase_if(outbox_listener_->subscribers, [](const auto& kept) { return kept->closed(); });
  outbox_listener_->subscribers.push_back(std::move(subscriber));
}

void Bridges::on_outbox_item(std::function<void()> listener) {
  std::lock_guard lock(outbox_listener_->mutex);
  outbox_listener_->call = std::move(listener);
}

std::expected<Bridges::Handles, Error> Bridges::layer_handles(const hw::LayerKey& key) {
  std::lock_guard lock(bridges_mutex_);
  auto layer = TRY(ensure(key));
  return Handles{layer->shared(), layer->writer};
}

std::optional<hw::Topology> Bridges::stored_topology(const hw::LayerKey& key) {
  {
    std::lock_guard lock(bridges_mutex_);
    if (auto found = bridges_.find(endpoint_of(key)); found != bridges_.end()) {
      auto locked = found->second.shared()->lock();
      return locked.bridge().topology();
    }
  }
  return read_topology(key);
}

void Bridges::flush() {
  std::vector<std::shared_ptr<TaskWriter>> writers;
  {
    std::lock_guard lock(bridges_mutex_);
    for (auto& [name, layer] : bridges_) writers.push_back(layer.writer);
  }
  for (auto& writer : writers) (void)writer->flush();
}

}  // namespace korvaled::bridges
