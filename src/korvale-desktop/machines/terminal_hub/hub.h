#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/canvas_news_face.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/host_service_face.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"

// The desktop's handle on one host: its connection state, its terminals
// with their screen models, and the requests the desktop makes of it.
//
//   auto hub = TerminalHub::start(state_root, desktop_id, [&] { window.wake(); });
//   hub.create(details);                              // the worker creates or adopts it
//   hub.send_input(details.key, "ls\r", false);       // never waits for the host
//   if (auto view = hub.view(details.key)) paint((*view)->lock()->model);
//
// Its calls come in four faces a caller may take alone: Terminals (the
// terminals, their input and the agents marked in them), CanvasNews (what a
// canvas takes from its host), HostCalls (requests of the host),
// HostService (the service, the link to it and its notices); a hub is each
// of them, and each is a HubConnection (which hub, its connection's state,
// its threads). What a caller asks of the worker is one typed call of the
// face it is about (create, stop_terminal, browse, answer_intent,
// retry_now…); the jobs carrying them are the hub's own. The hub itself
// only starts and stops: it is held where hubs are made and handed on, and
// every other caller takes one of its faces.
//
// One worker thread ("korvale-terminal-hub") owns the connection: it makes
// sure the local korvaled runs, connects, checks its version, starts one
// reader thread per host stream and serves the jobs. UI-side methods never
// talk to the host and never wait (any_running waits at most 3 s); what the
// threads change they announce through `wake`, called with no lock held.
// The state they share is hub_inner.h's, the hub's own.
namespace korvale_desktop::machines::terminal_hub {

class TerminalHub : public Terminals, public CanvasNews, public HostCalls, public HostService {
 public:
  // A new hub state and the worker's end of its job channel; no worker.
  static std::pair<TerminalHub, JobReceiver> inner(std::filesystem::path state_root, std::string desktop_id, Wake wake);
  // The local hub with its worker running.
  static TerminalHub start(std::filesystem::path state_root, std::string desktop_id, Wake wake, HubConfig config = {});
  // A remote machine's hub with its worker ("korvale-remote-hub") and audit
  // ticker ("korvale-audit-mirror") running; `registered` sees the hub
  // before either thread starts. UI thread; never fails (a thread the
  // system refuses is missing, and that hub never connects).
  static TerminalHub start_remote(std::filesystem::path state_root, std::string desktop_id, RemoteServed served,
                                  Wake wake, const std::function<void(const TerminalHub&)>& registered = {});

  explicit TerminalHub(std::shared_ptr<Inner> inner)
      : HubConnection(inner), Terminals(inner), CanvasNews(inner), HostCalls(inner), HostService(inner) {}

  // Ends the hub's worker at the program's end (the service keeps running):
  // jobs are refused from now on, the connection is dropped, and the call
  // returns once the worker and every thread of its connections have ended
  // and been joined. Whoever made the hub calls it (its copies share it); a
  // thread still running after 10 s (a remote attempt that is slow to give
  // up) is let go and logged rather than holding up the quit.
  void stop() const;

  // Takes no more jobs: the worker ends after the ones queued.
  void refuse_jobs() const;
};

}  // namespace korvale_desktop::machines::terminal_hub
