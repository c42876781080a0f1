#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/merge_test/merge_test_port.h"
#include "layers/layers.h"
#include "model/registry.h"
#include "platform/sys/thread_set.h"

// The merge test of a layer, as the window runs it (merge_test_run.cpp):
// what the test would run of the repository is worked out first and, when
// not trusted yet, asked on the canvas; then the program-wide slot is
// claimed, the test runs on a thread of its own, and its outcome comes
// back to the UI thread as a notice and a note on the tested layer's
// canvas.
namespace korvale_desktop::workbench {

class MergeTestRun;

struct MergeTestRunDeps {
  // The window's root entity, drawn again when the canvas asks.
  gui::EntityId window = 0;
  std::filesystem::path state_dir;
  // This computer's hub: which layers' agents still work, and the login
  // PATH the test's commands run with.
  machines::terminal_hub::TerminalHub hub;
  // The slot of the one merge test that runs, and the way its outcome
  // comes back to the UI thread.
  std::shared_ptr<canvas::merge_test::Slot> slot;
  std::shared_ptr<MergeTestPort> port;
  // The usage statistics worker, told of each report's conflicts.
  std::shared_ptr<statistics::worker::Service> stats;
  // The canvas on show: its entry as opened, its layers, the notes put on
  // it, and the notice about its layers.
  ShownCanvas& shown;
  WhileOpen while_open;
};

class MergeTestRun {
 public:
  explicit MergeTestRun(MergeTestRunDeps deps) : deps_(std::move(deps)), back_(deps_.while_open, *this) {}
  // A test still running is stopped (its command killed) and its thread
  // joined; its outcome, no longer taken, frees the slot.
  ~MergeTestRun();
  MergeTestRun(const MergeTestRun&) = delete;
  MergeTestRun& operator=(const MergeTestRun&) = delete;

  // Tests the layer of the canvas on show merged with Base and the others,
  // once the user trusted what it runs of the repository.
  void test_merge(const std::string& layer_id, gui::App& app);
  // What a merge test's outcome becomes, on the UI thread, after the slot
  // was freed: a notice, and for a report a note on the tested layer's
  // canvas: now when that canvas is shown on that layer, else kept waiting
  // in the canvas's layer state for its next opening.
  void merge_test_done(MergeTestOutcome outcome, const ::layers::Layers& layers,
                       const model::registry::VirtualCanvas& entry, gui::App& app);
  // Part of opening a canvas: the waiting notes of its active layer come
  // out of its layer state onto the canvas on show.
  void deliver_merge_tests(const ::layers::Layers& layers);

 private:
  // Claims the slot and starts the test's thread.
  void start_merge_test(const model::registry::VirtualCanvas& entry, const ::layers::Layers& layers,
                        const std::string& layer_id, gui::App& app);

  MergeTestRunDeps deps_;
  BackTo<MergeTestRun> back_;
  // The stop flag of the last test started here.
  std::shared_ptr<std::atomic<bool>> last_stop_;
  sys::ThreadSet threads_;
};

// The merge test as the window makes it, its outcomes coming back through
// `port`.
MergeTestRun make_merge_test(const WindowFaces& faces, std::shared_ptr<MergeTestPort> port, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
