#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The one merge test the desktop runs at a time: the workbench fills the
// slot when it starts a test (only when it is empty) and empties it when the
// test's result is back; the layer actions, the layer menu and canvas
// removal read it. Start-up owns the one slot of the run and hands it to
// the workbench and the canvases' ports; a test makes its own.
//
//   auto slot = std::make_shared<merge_test::Slot>();
//   if (!slot->claim({workspace, canvas, "Fix login", stop})) refuse(slot->running()->layer);
//   ... slot->release(stop);   // when its result is back
//
// Any thread. The mutex is held only to swap or copy a shared pointer to
// the record, which cannot throw, so no caller waits on more than another
// such hold.
namespace korvale_desktop::canvas::merge_test {

struct Running {
  std::string workspace;  // the tested canvas's storage id
  std::string canvas;     // its storage canvas id
  std::string layer;      // display name of the layer under test
  std::shared_ptr<std::atomic<bool>> stop;
};

class Slot {
 public:
  // Fills the slot when it is empty; false (and nothing changed) when a test
  // is already there.
  bool claim(Running running);
  // Empties the slot.
  void clear();
  // Empties the slot only while it holds the test with this stop flag: the
  // end of one test never frees the slot of the next.
  void release(const std::shared_ptr<std::atomic<bool>>& stop);
  // A copy of the slot (the stop flag shared), or nothing.
  std::optional<Running> running() const;
  // A test of exactly that canvas holds the slot.
  bool busy(std::string_view workspace, std::string_view canvas) const;
  // Raises the running test's stop flag; false when none runs.
  bool request_stop() const;

 private:
  // The record in the slot, shared: copying the pointer cannot throw.
  std::shared_ptr<const Running> held() const noexcept;

  mutable std::mutex mu_;
  std::shared_ptr<const Running> running_;
};

}  // namespace korvale_desktop::canvas::merge_test
