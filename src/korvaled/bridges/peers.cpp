#include <fmt/format.h>

#include <system_error>

#include "host_client/endpoint.h"
#include "korvaled/bridges/bridge_address.h"
#include "korvaled/bridges/bridges.h"
#include "platform/sys/fd.h"
#include "store/path_text.h"

namespace korvaled::bridges {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "korvaled::bridges";

// The TCP variable a terminal asked for: only this start's own address, and
// only when the layer listens on it.
std::optional<std::string> tcp_variable(const std::optional<std::string>& asked, std::optional<in_addr> daemon,
                                        const bridge_net::server::BridgeServer& server, const std::string& peer_id) {
  if (!asked) return std::nullopt;
  const auto parsed = bridge_address::parse(*asked);
  if (!parsed || !daemon || parsed->s_addr != daemon->s_addr) {
    diag::warn(kTarget, "the terminal asked for another bridge address; it gets none",
               {{"asked", *asked}, {"daemon", daemon ? bridge_address::text(*daemon) : ""}, {"peer_id", peer_id}});
    return std::nullopt;
  }
  if (!server.tcp()) {
    diag::warn(kTarget, "this layer has no TCP bridge; the terminal gets none", {{"peer_id", peer_id}});
    return std::nullopt;
  }
  return fmt::format("tcp://{}", server.tcp()->text());
}

// Every entry of the folder, by name; nothing when it cannot be listed.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

}  // namespace

Pairs Bridges::register_terminal(const std::string& peer_id, const std::optional<std::string>& asked_tcp) {
  const auto peer = hw::parse_layer_peer(peer_id);
  if (!peer) return {};
  std::lock_guard lock(bridges_mutex_);
  auto layer = ensure(peer->layer);
  if (!layer) {
    diag::warn(kTarget, "bridge unavailable; terminal starts without it",
               {{"error", layer.error().text()}, {"peer_id", peer_id}});
    return {};
  }
  auto token = host_client::endpoint::generate_token();
  if (!token) {
    diag::warn(kTarget, "bridge unavailable; terminal starts without it",
               {{"error", token.error().text()}, {"peer_id", peer_id}});
    return {};
  }
  {
    auto locked = (*layer)->shared()->lock();
    locked.bridge().set_token(peer->node, *token);
  }
  const auto& server = *(*layer)->server;
  Pairs vars = {{"KORVALE_BRIDGE_SOCKET", store::display(server.path())},
                {"KORVALE_PEER_ID", fmt::format("terminal-{}", peer->node)},
                {"KORVALE_PEER_TOKEN", std::move(*token)}};
  if (auto tcp = tcp_variable(asked_tcp, setup_.bridge_addr, server, peer_id)) {
    vars.emplace_back("KORVALE_BRIDGE_TCP", std::move(*tcp));
  }
  return vars;
}

void Bridges::forget_terminal(const std::string& peer_id) {
  const auto peer = hw::parse_layer_peer(peer_id);
  if (!peer) return;
  std::lock_guard lock(bridges_mutex_);
  auto found = bridges_.find(endpoint_of(peer->layer));
  if (found == bridges_.end()) return;
  auto locked = found->second.shared()->lock();
  locked.bridge().forget_token(peer->node);
}

AttentionKind Bridges::agent_kind(const std::string& peer_id) {
  const auto peer = hw::parse_layer_peer(peer_id);
  if (!peer) return kind_for(std::nullopt);
  std::optional<std::string> program;
  std::lock_guard lock(bridges_mutex_);
  if (auto found = bridges_.find(endpoint_of(peer->layer)); found != bridges_.end()) {
    auto locked = found->second.shared()->lock();
    if (const auto* agent = locked.bridge().agent(peer->node)) program = agent->agent;
  }
  return kind_for(program);
}

std::expected<void, Error> Bridges::forget_canvas(const std::string& workspace, const std::string& canvas) {
  std::vector<Layer> gone;
  {
    std::lock_guard lock(bridges_mutex_);
    for (auto it = bridges_.begin(); it != bridges_.end();) {
      if (it->second.key.workspace == workspace && it->second.key.canvas == canvas) {
        gone.push_back(std::move(it->second));
        it = bridges_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<std::string> stopped;
  for (auto& layer : gone) {
    stopped.push_back(layer.server->name());
    layer.server.reset();   // stopped: socket removed, waiting requests answered
    layer.writer->close();  // nothing more reaches the tasks file
  }
  gone.clear();

  std::vector<std::string> keys;
  {
    std::lock_guard lock(plans_mutex_);
    for (const auto& [name, plan] : plans_) {
      if (plan.layer.workspace == workspace && plan.layer.canvas == canvas) keys.push_back(name);
    }
  }
  const auto folder = workspace_folder(setup_.state, workspace);
  for (const auto& key : keys) {
    {
      std::lock_guard lock(plans_mutex_);
      plans_.erase(key);
    }
    if (folder) {
      std::error_code ignored;
      fs::remove(*folder / "bridge" / fmt::format("{}.relay.json", key), ignored);
    }
  }
  if (!folder) return std::unexpected(Error::refused(folder.error().text()));

  constexpr std::string_view kTopologySuffix = ".topology.json";
  const fs::path bridge_folder = *folder / "bridge";
  const auto remove_state = [&](const std::string& stem) {
    std::error_code ignored;
    fs::remove(bridge_folder / fmt::format("{}.{}.json", stem, kTopologyFile), ignored);
    fs::remove(bridge_folder / fmt::format("{}.{}.json", stem, kTasksFile), ignored);
    fs::remove(bridge_folder / fmt::format("{}.{}.journal", stem, kTasksFile), ignored);
  };
  // A layer that ran without ever being synced has tasks but no topology file.
  for (const auto& stem : stopped) remove_state(stem);
  for (const auto& file : entries(bridge_folder)) {
    const std::string name = store::display(file.filename());
    if (!name.ends_with(kTopologySuffix)) continue;
    auto topology = read_json<hw::Topology>(file);
    if (!topology || topology->layer.workspace != workspace || topology->layer.canvas != canvas) continue;
    remove_state(name.substr(0, name.size() - kTopologySuffix.size()));
  }

  const fs::path notes_folder = *folder / "notes";
  for (const auto& entry : entries(notes_folder)) {
    const std::string name = store::display(entry.filename());
    if (name != canvas && !name.starts_with(canvas + "@")) continue;
    std::error_code ec;
    fs::remove_all(entry, ec);
    if (ec) return std::unexpected(Error::io(sys::Error(ec.value(), "remove " + store::display(entry)).text()));
  }
  for (const fs::path& empty : {bridge_folder, notes_folder, *folder}) {
    std::error_code ignored;
    fs::remove(empty, ignored);  // only when empty
  }
  return {};
}

}  // namespace korvaled::bridges
