#include "korvaled/bridges/service_ports.h"

#include "diag/logging.h"
#include "platform/errors/try.h"

namespace korvaled::bridges {

namespace {

namespace body = host_wire::body;

constexpr std::string_view kTarget = "korvaled::bridges";
constexpr std::string_view kStartFilesFolder = "shell-start";

template <typename T>
ports::PortResult<T> in_port_terms(std::expected<T, Error> outcome) {
  if (!outcome) return std::unexpected(ports::internal(std::move(outcome.error().message)));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*outcome);
  }
}

ports::PortResult<body::BridgeSynced> synced(std::expected<std::string, Error> endpoint) {
  if (!endpoint) return std::unexpected(ports::internal(std::move(endpoint.error().message)));
  return body::BridgeSynced{std::move(*endpoint)};
}

std::unique_ptr<ToolStartFiles> start_files_for(const std::optional<std::filesystem::path>& tool,
                                                const std::filesystem::path& run_dir) {
  if (!tool) return nullptr;
  const auto entry = path_entry(*tool);
  if (!entry) return nullptr;
  return std::make_unique<ToolStartFiles>(run_dir / kStartFilesFolder, *entry);
}

}  // namespace

ServicePorts::ServicePorts(std::shared_ptr<Bridges> bridges)
    : bridges_(std::move(bridges)), tool_(installed_cli()), start_files_(start_files_for(tool_, bridges_->run_dir())) {}

ports::PortResult<body::BridgeSynced> ServicePorts::sync(const hw::Topology& topology) {
  return synced(bridges_->sync(topology));
}

ports::PortResult<body::BridgeSynced> ServicePorts::sync_relayed(const hw::Topology& topology) {
  auto endpoint = TRY(bridges_->sync_relayed(topology));
  return body::BridgeSynced{std::move(endpoint)};
}

std::vector<hw::QueuedTask> ServicePorts::queued(const hw::LayerKey& layer) { return bridges_->queued(layer); }

ports::PortResult<body::RelayPlanStored> ServicePorts::set_plan(const body::RelayPlan& plan) {
  auto revision = TRY(bridges_->set_plan(plan.layer, plan.plan));
  return body::RelayPlanStored{revision};
}

void ServicePorts::tick() { bridges_->tick(); }

void ServicePorts::stop() { bridges_->stop(); }

void ServicePorts::forget_canvas(const std::string& workspace_id, const std::string& canvas_id) {
  if (auto forgotten = bridges_->forget_canvas(workspace_id, canvas_id); !forgotten) {
    diag::warn("korvaled::bridges", "canvas bridge state not removed",
               {{"workspace", workspace_id}, {"canvas", canvas_id}, {"error", forgotten.error().text()}});
  }
}

ports::PortResult<std::vector<hw::OutboxItem>> ServicePorts::outbox(const hw::LayerKey& layer) {
  return in_port_terms(bridges_->outbox(layer));
}

ports::PortResult<hw::ForwardOutcome> ServicePorts::forward(const hw::LayerKey& layer, const std::string& from_host,
                                                            const hw::OutboxItem& item) {
  return in_port_terms(bridges_->forward(layer, from_host, item));
}

ports::PortResult<void> ServicePorts::forward_ack(const hw::LayerKey& layer, const std::string& id) {
  return in_port_terms(bridges_->forward_ack(layer, id));
}

ports::PortResult<void> ServicePorts::forward_reject(const hw::LayerKey& layer, const std::string& id,
                                                     const std::string& reason) {
  return in_port_terms(bridges_->forward_reject(layer, id, reason));
}

ports::EnvPairs ServicePorts::register_terminal(const std::string& peer_id, const std::optional<std::string>& tcp) {
  return bridges_->register_terminal(peer_id, tcp);
}

void ServicePorts::forget_terminal(const std::string& peer_id) { bridges_->forget_terminal(peer_id); }

terminals::AttentionKind ServicePorts::agent_kind(const std::string& peer_id) { return bridges_->agent_kind(peer_id); }

ports::EnvPairs ServicePorts::tool_env(const ports::EnvPairs& requested, const std::optional<std::string>& search_path,
                                       bool browser_chosen) {
  if (!tool_) return {};
  ports::EnvPairs out = cli_env(*tool_, requested, search_path);
  auto browser = browser_env(*tool_, requested, browser_chosen);
  out.insert(out.end(), browser.begin(), browser.end());
  return out;
}

std::optional<std::filesystem::path> ServicePorts::start_files() {
  if (!start_files_) return std::nullopt;
  auto folder = start_files_->ensure();
  if (!folder) {
    diag::warn(kTarget, "shell start-up files not written; the tool may be missing from a login shell's PATH",
               {{"error", folder.error().text()}});
    return std::nullopt;
  }
  return std::move(*folder);
}

void ServicePorts::subscribe_notes(std::uint64_t conn, ports::NoteSender sender) {
  bridges_->services().notes->subscribe(conn, std::move(sender));
}

void ServicePorts::subscribe_intents(ports::IntentSender sender) {
  bridges_->services().intents->subscribe(std::move(sender));
}

void ServicePorts::complete_intent(const std::string& id, const host_wire::canvas::IntentOutcome& outcome) {
  bridges_->complete_intent(id, outcome);
}

void ServicePorts::add_url_sink(ports::UrlSink sink) {
  bridges_->services().urls->add(UrlSink{std::move(sink.alive), std::move(sink.send)});
}

void ServicePorts::prune_url_sinks() { bridges_->services().urls->prune(); }

void ServicePorts::subscribe_outbox(ports::OutboxSender sender) { bridges_->subscribe_outbox(std::move(sender)); }

void ServicePorts::note_machine(std::uint64_t connection, const hw::LayerKey& layer, const std::string& machine,
                                std::optional<std::string> note) {
  bridges_->note_from(connection, layer, machine, std::move(note));
}

void ServicePorts::release_notes(std::uint64_t connection) { bridges_->release_notes(connection); }

std::optional<host_wire::files::Reply> ServicePorts::note_request(const host_wire::files::Request& request,
                                                                  std::uint64_t connection) {
  return bridges_->note_request(request, connection);
}

std::optional<bridge_wire::WireResponse> ServicePorts::serve_hook(const std::string& endpoint,
                                                                  const bridge_wire::WireRequest& request) {
  return bridges_->serve_hook(endpoint, request);
}

std::optional<std::string> ServicePorts::hook_refusal(const std::string& endpoint,
                                                      const bridge_wire::WireRequest& request) {
  return bridges_->hook_refusal(endpoint, request);
}

bool ServicePorts::knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) {
  return bridges_->hook_knows_terminal(endpoint, auth);
}

}  // namespace korvaled::bridges
