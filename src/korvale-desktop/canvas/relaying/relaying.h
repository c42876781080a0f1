#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/session.h"
#include "audit/action.h"
#include "host_wire/bridge.h"
#include "host_wire/relay.h"
#include "korvale-desktop/canvas/pending/pending.h"
#include "korvale-desktop/machines/terminal_hub/canvas_news_face.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::machines::relay_keeper {
struct BackgroundRelay;
}

namespace korvale_desktop::canvas {
class CanvasMachines;
}

// The canvas's part in carrying tasks between its machines, which the home
// host's relayer carries: the layer's topology on every bridge
// (bridge_sync.cpp), the home host's relay plan (plan_push.cpp), the layer
// attended there with the canvas's git stamps while the view is open
// (relay.cpp), and the machines another desktop drives (take_over.cpp).
// The view owns it and runs its steps from the heartbeat and the hub wake:
//
//   relaying.push_plan(); relaying.attend();   // every heartbeat
namespace korvale_desktop::canvas::relaying {

// What relaying reads of the view, and the view's calls it makes.
struct RelayingDeps {
  // The home hub: what the canvas attends and takes there, and the calls
  // it makes of that host (its topologies and relay plan).
  const machines::terminal_hub::CanvasNews& home;
  const machines::terminal_hub::HostCalls& home_calls;
  const app_core::WorkspaceSession& session;
  const host_wire::bridge::LayerKey& layer;
  const std::string& canvas_key;
  CanvasMachines& machines;
  // The policy in force forbids raw terminal input (asked at each push).
  std::function<bool()> forbids_raw_input;
  const std::function<void(audit::Action)>& audit;
  // The view's one question and its notice, for the take-over.
  std::function<bool()> asking;
  std::function<void(Pending)> ask;
  std::function<void(std::string)> show_notice;
  std::function<void(std::string_view)> withdraw_notice;
  std::function<void(std::string_view, std::string)> replace_notice;
  std::function<void()> redraw;
  // Gives, on the UI thread, what hands a result to the UI thread from any
  // thread; the result runs there only while the view lives.
  std::function<std::function<void(std::function<void()>)>()> to_ui;
};

class Relaying {
 public:
  explicit Relaying(RelayingDeps deps);
  ~Relaying();
  Relaying(const Relaying&) = delete;
  Relaying& operator=(const Relaying&) = delete;

  // ---- the layer's topology (bridge_sync.cpp)
  // Pushes the layer's topology; the hub sends only what changed.
  void sync_bridge();
  // Pushes it again under a new revision: a bridge may have lost it, or a
  // machine left.
  void resync_bridge();

  // ---- the home host's relay plan (plan_push.cpp)
  // Keeps the home host's relay plan of this layer in step: sent when it
  // changed or the host may have lost it, never waited for.
  void push_plan();
  // The machines of the canvas whose relaying is off while it is closed,
  // as the registry lists them.
  void set_relay_off(std::vector<std::string> keys);

  // ---- the layer attended at the home host (relay.cpp)
  // Keeps the layer attended at the home host, stamped by the canvas's git
  // stamps when it syncs git: the host's relayer then carries it with every
  // machine as for an open Korvale. Only what changed is told.
  void attend();
  // The view is being replaced: its machines stay attended and its git
  // sync goes on without it (its machines leave the view). None when it
  // has nothing to relay or was closed down.
  std::optional<machines::relay_keeper::BackgroundRelay> take_background_relay();

  // ---- machines another desktop drives (take_over.cpp)
  // On the first connection that finds one driven, the question whether to
  // take it over; once one is taken from this desktop, a notice saying what
  // waits. Run by the hub wake.
  void offer_take_over();
  // The question whether to take the machine over from the desktop that
  // drives it; accepting reconnects its hub asking to take over.
  Pending take_over_question(const std::string& machine) const;
  // This canvas's tasks that wait with an agent on the machine: "A's task
  // for B".
  std::vector<std::string> tasks_with(const std::string& machine) const;

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  // Whether the view may carry the layer: a named workspace, saving, and a
  // home host that is connected and writable.
  bool carries() const;

  RelayingDeps deps_;

  // ---- the topology last pushed, and its revision
  std::optional<host_wire::bridge::Topology> pushed_topology_;
  std::uint64_t last_revision_ = 0;
  std::uint64_t revision_counter_ = 0;

  // ---- the relay plan
  std::vector<std::string> relay_off_;
  // Empty while no plan is on its way.
  std::unique_ptr<sys::OneShot<machines::terminal_hub::Outcome<machines::terminal_hub::RelayReply>>> plan_reply_;
  std::optional<host_wire::relay::RelayPlan> pushed_plan_;
  // The last plan sent named a machine and no plan without one was kept since.
  bool plan_had_machines_ = false;
  bool home_was_connected_ = false;
  std::uint64_t plan_revision_ = 0;

  // ---- the layer attended at the home host
  bool attending_ = false;

  // ---- machines another desktop drives
  struct Driven {
    // This desktop drove the machine at some time while the view was open.
    bool drove = false;
    // Asked once whether to take it over; told once each time it was
    // taken from this desktop.
    bool asked = false;
    bool told = false;
    // What it was told, taken down once the machine is back.
    std::optional<std::string> shown;
    // Seen read-only: once it is writable again, the home host's relayer
    // is told to try it at once.
    bool read_only = false;
  };
  std::map<std::string, Driven> driven_;
};

}  // namespace korvale_desktop::canvas::relaying
