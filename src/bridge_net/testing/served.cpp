#include "bridge_net/testing/served.h"

#include <stdexcept>

#include "bridge_core/tasks/task_file.h"

namespace bridge_net_testing {

Served::Served(hw::Topology topology, bridge_net::server::Limits limits) {
  bridge_core::tasks::TaskStore store;
  store.resume("s1");
  bridge_core::Bridge bridge("w-test.sock", std::move(topology), std::move(store));
  auto fake = std::make_unique<FakeHost>();
  host = fake.get();
  for (const auto& a : bridge.topology().agents) {
    bridge.set_token(a.node_id, bridge_core_testing::token_for(a.node_id));
    host->set_running(a.node_id);
  }
  auto saves = saves_;
  shared = bridge_net::server::Shared::with_limits(
      {std::move(bridge), std::move(fake)},
      [saves](const bridge_core::tasks::TaskStore& store, const bridge_core::tasks::Change& change,
              bridge_net::server::SaveMode mode) -> std::expected<void, std::string> {
        std::lock_guard lock(saves->mutex);
        if (saves->failure) return std::unexpected(*saves->failure);
        if (change.empty()) return {};
        ++saves->count;
        if (mode == bridge_net::server::SaveMode::Durable) ++saves->durable;
        saves->copy.apply(change);
        if (bridge_core::tasks::to_text(saves->copy) != bridge_core::tasks::to_text(store)) {
          throw std::logic_error("the saved changes do not add up to the tasks:\n" +
                                 bridge_core::tasks::to_text(saves->copy) + "\n---\n" +
                                 bridge_core::tasks::to_text(store));
        }
        return {};
      },
      limits);
  auto started = bridge_net::server::start(dir / "run", "w-test.sock", shared);
  if (!started) throw std::runtime_error(started.error());
  server = std::move(*started);
}

Served::~Served() { server.reset(); }

LineClient Served::client() const {
  auto c = LineClient::unix_socket(server->path().string());
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

size_t Served::saves() const {
  std::lock_guard lock(saves_->mutex);
  return saves_->count;
}

size_t Served::durable_saves() const {
  std::lock_guard lock(saves_->mutex);
  return saves_->durable;
}

bridge_core::tasks::TaskStore Served::saved() const {
  std::lock_guard lock(saves_->mutex);
  return saves_->copy;
}

void Served::fail_saves(std::optional<std::string> error) {
  std::lock_guard lock(saves_->mutex);
  saves_->failure = std::move(error);
}

}  // namespace bridge_net_testing
