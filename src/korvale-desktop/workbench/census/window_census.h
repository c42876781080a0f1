#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "korvale-desktop/workbench/basics/wake.h"
#include "korvale-desktop/workbench/census/census.h"
#include "platform/gui/app.h"
#include "platform/sys/thread_set.h"
#include "store/paths.h"

// The window's census of running agents: this computer's hub asked first,
// the remote agents remembered from the last run (of machines the registry
// still uses) probed again, a pass on a thread of its own every few seconds
// (none while one runs; the window wakes when it ends), and its file,
// written whenever the registry is saved.
//
//   census.start(hub, hub, root, registry, desktop_id, wake, app);
//   census.follow(root, registry);           // after every registry edit
//   census.running();                        // for the quit question
namespace korvale_desktop::workbench {

class WindowCensus {
 public:
  WindowCensus() = default;
  // Passes still under way write nothing more; its threads are joined.
  ~WindowCensus();
  WindowCensus(const WindowCensus&) = delete;
  WindowCensus& operator=(const WindowCensus&) = delete;

  // Counts this computer's agents through its hub's terminals and calls.
  void start(const machines::terminal_hub::Terminals& hub, const machines::terminal_hub::HostCalls& calls,
             const store::StateRoot& root,
             const WorkspaceGroupDocument& registry, const std::string& desktop_id, Wake wake, gui::App& app);
  // The registry changed, saved or not: the census names what the sidebar
  // shows, and its file is written off the UI thread (should no thread
  // start, a later save writes it).
  void follow(const store::StateRoot& root, const WorkspaceGroupDocument& registry);
  // Writes its file now: the session ends.
  void persist() const { counter_.persist(); }

  const crew::census::AgentCounter& counter() const { return counter_; }
  // The view of the canvases it names agents by (the last one handed over).
  std::shared_ptr<const crew::census::Canvases> canvases() const { return counter_.shared().canvases.copy(); }
  // How many agents run now (those only remembered from an unreachable
  // machine left out).
  std::size_t running() const;

 private:
  void pass_later(gui::App& app);

  crew::census::AgentCounter counter_;
  std::shared_ptr<std::atomic<bool>> counting_ = std::make_shared<std::atomic<bool>>(false);
  Wake wake_;
  gui::Task<void> next_pass_;
  // The passes, the file's writes and the start's probe.
  sys::ThreadSet threads_;
};

}  // namespace korvale_desktop::workbench
