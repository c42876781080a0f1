#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvale-desktop/crew/census/remembered.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/workspace_document.h"

// The census of running agents: which coding agents run now, on which
// machine, in which terminal, on which canvas, since when.
//
//   AgentCounter census;                                  // empty
//   census.add("local", "this computer", hub);            // the hubs to ask
//   census.set_canvases(registry_view);                   // names the canvases
//   size_t running = census.entries().size();             // rows from what the hubs hold
//   std::thread([census] { census.refresh(); });          // asks every host afresh (up to ~3 s)
//
// The census keeps no list of agents: every `entries` builds the rows from
// the hubs' terminal listings and marked agents, what the last `refresh`
// learned from the canvas documents, and the remote agents remembered from
// earlier runs until their machine answers again.
//
// Copies share one census; every method may be called from any thread.
// Each field has its own lock, held only while the field is copied,
// replaced or pruned; no census lock is held while another is taken (except
// under the persist lock), while a hub is called or a thread waited for.
namespace korvale_desktop::crew::census {

using machines::terminal_hub::HostCalls;
using machines::terminal_hub::Terminals;

inline constexpr std::string_view kLocalKey = "local";
inline constexpr std::string_view kLocalLabel = "this computer";

// The census's view of the canvas registry. Both take a canvas id (the
// peer id before its last ":"), which may name a layer after "@".
class Canvases {
 public:
  virtual ~Canvases() = default;
  virtual std::optional<std::string> name(std::string_view canvas) const = 0;
  virtual std::optional<model::WorkspaceDocument> document(std::string_view canvas) const = 0;
  // The name of the layer it names after "@", when that is not the base:
  // what tells an agent of a layer from the same agent on Base. Reads the
  // canvas's layers, so only a refresh pass asks it.
  virtual std::optional<std::string> layer_name(std::string_view canvas) const = 0;
};

// One host to ask.
struct Entry {
  std::string key;    // "local", or the remote hub's key ("ssh:{host}:{port}", "wsl:{distro}")
  std::string label;  // where its agents run, as shown
  // Its terminals and marked agents, and its copies of remote canvases.
  Terminals hub;
  HostCalls calls;
};

// One agent terminal as found in its canvas document.
struct Found {
  std::optional<std::string> agent;  // the node's preset kind, when it has one
  std::optional<std::string> title;
  bool on_canvas = false;
  // The name of its layer, when it runs in one other than the base.
  std::optional<std::string> layer;
  friend bool operator==(const Found&, const Found&) = default;
};

namespace place {
struct Canvas {
  std::string name;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};
struct Machine {
  std::string label;
  friend bool operator==(const Machine&, const Machine&) = default;
};
struct Nowhere {
  friend bool operator==(const Nowhere&, const Nowhere&) = default;
};
}  // namespace place

// Where a row's agent runs: on a named canvas of this computer, on another
// machine (every remote or remembered row), or on no known canvas here.
struct Place : std::variant<place::Canvas, place::Machine, place::Nowhere> {
  using variant::variant;
};

// One row of the census.
struct Counted {
  // When its terminal started; known for terminals this desktop marked.
  std::optional<std::uint64_t> started_ms;
  Place place;
  // The host service instance: "daemon:{host epoch}", else the hub key.
  std::string source;
  std::string peer;
  std::string label;
  std::string agent;
  std::optional<std::string> canvas;
  std::optional<std::string> title;
  bool remembered = false;
  // It runs in a layer other than the base: that layer's name, or "" while
  // no refresh pass has read it.
  std::optional<std::string> layer;
  friend bool operator==(const Counted&, const Counted&) = default;
};

// The canvas id and node number a peer id names: "{canvas id}:{node}".
std::string_view canvas_of(std::string_view peer);
std::optional<std::uint64_t> node_of(std::string_view peer);
// Whether the canvas id names a layer other than the base.
bool off_base(std::string_view canvas);

// The census's state, shared by every copy of the handle.
struct Shared {
  template <typename T>
  using Guarded = desk::shared_state::Guarded<T>;

  Guarded<std::vector<Entry>> hubs;
  Guarded<census::HostMap> remembered;
  Guarded<std::optional<std::filesystem::path>> state_folder;
  // The bytes last written to the file; its lock is the persist lock.
  Guarded<std::string> last_written;
  Guarded<std::map<std::string, census::Target>> targets;
  Guarded<std::set<std::string>> needed_the_user;
  Guarded<std::set<std::string>> in_use;
  Guarded<std::shared_ptr<const Canvases>> canvases;
  // (hub key, peer id) -> what the last refresh found in its document.
  Guarded<std::map<std::pair<std::string, std::string>, Found>> found;
};

class AgentCounter {
 public:
  AgentCounter() : shared_(std::make_shared<Shared>()) {}

  // ---- what the workbench hands it
  // Appends a host to ask, unless the same hub is listed already (under
  // whatever key).
  void add(std::string key, std::string label, Terminals hub, HostCalls calls) const;
  // The same for a hub, which is both faces.
  template <typename Hub>
    requires std::derived_from<Hub, Terminals> && std::derived_from<Hub, HostCalls>
  void add(std::string key, std::string label, const Hub& hub) const {
    add(std::move(key), std::move(label), Terminals(hub), HostCalls(hub));
  }
  // Stops asking a host the desktop let go of.
  void remove(const Terminals& hub) const;
  std::vector<Entry> hubs() const;
  void set_canvases(std::shared_ptr<const Canvases> canvases) const;
  // The machines the registry's canvases use (`census::machine` names).
  void set_in_use(std::set<std::string> machines) const;
  void set_target(std::string key, census::Target target) const;
  // A machine asked the user for a password.
  void needed_the_user(std::string machine) const;
  // Where "remote-agents.json" goes; while none is set (before the start
  // has read the file, and once the window has gone) persists do nothing.
  void set_state_folder(std::optional<std::filesystem::path> folder) const;
  census::HostMap remembered() const;
  void set_remembered(census::HostMap hosts) const;

  // ---- reading it
  // The rows, built from what the hubs hold now: no input or output, no
  // waiting for a host. Prunes remembered machines that are stale or whose
  // hub reports again.
  std::vector<Counted> entries() const;

  // One pass: asks every host for its terminals (in parallel, at most 3 s
  // in all), looks each agent terminal up in its canvas document, then
  // persists. Blocks: never on the UI thread.
  void refresh() const;

  // Writes "remote-agents.json" when its content changed; failures are
  // logged. Blocks on file input and output.
  void persist() const;

  Shared& shared() const { return *shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvale_desktop::crew::census
