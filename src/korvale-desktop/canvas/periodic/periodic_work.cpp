// The canvas view's periodic work: the 500 ms heartbeat, in its fixed
// order, and the 15 s redraw that keeps clock-dependent texts current; and
// its one pass over what the hub heard since the last: the agents follow a
// new connection, the agents' intents and the portals' popups are applied,
// the agents take their news, the hosts' service notices become the canvas
// notice, changed notes wait for their text, relaying hears of machines
// another desktop drives, and the
// terminals' screens give up their one-shot facts, and what paired devices
// sent is taken in.
// Every step is short and starts background work at most; none stops the
// later ones.
#include <algorithm>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notice/canvas_notice.h"
#include "korvale-desktop/canvas/periodic/periodic_work.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {

PeriodicWork::PeriodicWork(PeriodicDeps deps) : deps_(std::move(deps)) {}

std::chrono::milliseconds PeriodicWork::tick(Clock::time_point now) {
  if (!next_heartbeat_) {
    next_heartbeat_ = now + kHeartbeat;
    next_redraw_ = now + kRedrawEvery;
  }
  deps_.agents.settle(now);  // the programs probe's answer, a finished recheck
  deps_.host_copy.settle();  // finished passes of the host's copy
  deps_.background.drain();  // results of file and note jobs without a foreground executor
  if (now >= *next_heartbeat_) {
    heartbeat(now);
    next_heartbeat_ = now + kHeartbeat;
  }
  deps_.notice.settle(now);
  const bool bell_over = deps_.agents.screens().bell_over(now);
  if (now >= *next_redraw_ || bell_over) {
    redraw();
    if (now >= *next_redraw_) next_redraw_ = now + kRedrawEvery;
  }
  auto next = std::min(*next_heartbeat_, *next_redraw_);
  if (const auto bell = deps_.agents.screens().bell_redraw()) next = std::min(next, *bell);
  // An answer that walks a cut list goes on as soon as its screen moved.
  if (const auto walk = deps_.agents.approvals().settle(now)) next = std::min(next, now + *walk);
  if (const auto passing = deps_.notice.passing_due()) next = std::min(next, *passing);
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
}

void PeriodicWork::heartbeat(Clock::time_point now) {
  deps_.store_view();  // once per tick at most, after the camera or a note's reading line moved
  deps_.host_copy.tick(now);
  deps_.machines.git_tick(now);
  deps_.relaying.push_plan();
  deps_.relaying.attend();
  deps_.agents.programs().programs_tick(now);
  deps_.agents.keys().rotate_keys(now);
  deps_.agents.away().tick(now);
  deps_.agents.approvals().companion_tick(now, deps_.companion);
  deps_.files.load_files();
  deps_.notes.notes_tick();
}

void PeriodicWork::refresh_terminals() {
  deps_.agents.follow_reconnect();
  deps_.apply_intents();
  deps_.portal_nodes.apply_popups();
  deps_.agents.take_hub_news();

  // The hosts' service notices become the canvas notice, every machine's
  // after the home host's. A notice about lost input goes once input got
  // through again; read before the notices are taken, so that one told
  // after this read is seen standing next pass.
  const auto hubs = deps_.machines.all_hubs();
  std::optional<std::string> input_notice;
  for (const auto& each : hubs) {
    if (!input_notice) input_notice = each.input_notice();
  }
  std::string joined;
  for (const auto& each : hubs) {
    for (const auto& text : each.take_notices()) {
      if (!joined.empty()) joined += ' ';
      joined += text;
    }
  }
  if (!joined.empty()) deps_.notice.set(std::move(joined));
  if (input_notice_ && input_notice_ != input_notice && deps_.notice.text() == input_notice_) deps_.notice.clear();
  input_notice_ = input_notice;
  for (const auto& each : hubs) {
    for (const auto& text : each.take_withdrawn()) deps_.notice.withdraw(text);
  }

  // Notes the host reports changed wait for their new text, which is read
  // again at once.
  std::vector<NodeId> changed;
  for (const auto node : deps_.news.take_note_changes(deps_.canvas_key)) changed.push_back(NodeId{node});
  deps_.notes.notes_changed(changed);

  deps_.relaying.offer_take_over();

  // A paired device's answer or prompt is carried out now, rather than at
  // the next heartbeat.
  if (deps_.companion && cloud::companion::has_news(*deps_.companion)) {
    deps_.agents.approvals().companion_tick(Clock::now(), deps_.companion);
  }

  deps_.agents.screens().harvest();  // upkeep: the screens' one-shot facts, then the redraw
}

}  // namespace korvale_desktop::canvas
