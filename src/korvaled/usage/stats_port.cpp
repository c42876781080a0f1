/*
 * Adapts the statistics object to the ports::UsageStats interface. Each request goes on to Stats
 * with the caller's attached id, and on_port turns the sys::Result that comes back into the port's
 * own result, passing errors through port_error. The adapter shares ownership of Stats and of the
 * hub, which only config and save_cursors_now use.
 */
#include "korvaled/usage/stats_port.h"

#include <cerrno>

namespace korvaled::usage {

namespace {

// A request for another desktop's consumer is the caller's mistake; every
// other failure is the host's own.
ports::PortError port_error(const sys::Error& error) {
  if (error.code() == EACCES) return ports::invalid_request(error.text());
  return ports::internal(error.text());
}

template <typename T>
ports::PortResult<T> on_port(sys::Result<T> result) {
  if (!result) return std::unexpected(port_error(result.error()));
  // A void result has no value to move out, so that case must be dropped at compile time, not
  // tested at run time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

class StatsPort final : public ports::UsageStats {
 public:
  StatsPort(std::shared_ptr<stats::Stats> stats, std::shared_ptr<UsageHub> hub)
      : stats_(std::move(stats)), hub_(std::move(hub)) {}

  ports::PortResult<void> config(const host_wire::usage::Config& request, std::string_view attached_id) override {
    // The hub is lent as a plain pointer, null when the adapter was made without one; hub_ keeps
    // it alive during the call.
    return on_port(stats_->config(request, attached_id, hub_.get()));
  }
  ports::PortResult<host_wire::usage::Batch> pull(const host_wire::usage::Pull& request,
                                                  std::string_view attached_id) override {
    return on_port(stats_->pull(request, attached_id));
  }
  ports::PortResult<void> ack(const host_wire::usage::Ack& request, std::string_view attached_id) override {
    return on_port(stats_->ack(request, attached_id));
  }
  ports::PortResult<void> clear(const std::string& consumer, std::string_view attached_id) override {
    return on_port(stats_->clear(consumer, attached_id));
  }
  void save_cursors_now() override {
    if (hub_) hub_->save_cursors_now();
  }

 private:
  // Both pointers are fixed at construction, so calls read them without a lock.
  const std::shared_ptr<stats::Stats> stats_;
  const std::shared_ptr<UsageHub> hub_;
};

}  // namespace

std::shared_ptr<ports::UsageStats> stats_port(std::shared_ptr<stats::Stats> stats, std::shared_ptr<UsageHub> hub) {
  return std::make_shared<StatsPort>(std::move(stats), std::move(hub));
}

}  // namespace korvaled::usage
