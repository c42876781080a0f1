#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The one merge test the desktop runs at a time: the workbench fills the
// slot when it starts a test (only when it is empty) and empties it when the
// test's result is back; the layer actions, the layer menu and canvas
// removal read it. The mutex is held only to copy, compare, fill or empty
// the slot; a thread that died holding it leaves the slot readable.
namespace korvale_desktop::merge_test {

struct Running {
  std::string workspace;  // the tested canvas's storage id
  std::string canvas;     // its storage canvas id
  std::string layer;      // display name of the layer under test
  std::shared_ptr<std::atomic<bool>> stop;
};

// Fills the slot when it is empty; false (and nothing changed) when a test
// is already there.
bool claim(Running running);
// Empties the slot.
void clear();
// A copy of the slot (the stop flag shared), or nothing.
std::optional<Running> running();
// A test of exactly that canvas holds the slot.
bool busy(std::string_view workspace, std::string_view canvas);
// Raises the running test's stop flag; false when none runs.
bool request_stop();

}  // namespace korvale_desktop::merge_test
