// Any byte sequence as a canvas's "merge-test.json". The reader gives a
// whole state or an error, never a crash, and what it reads writes back to
// the same state. Through the layers handle, a file that does not read as a
// state gives the empty state and its bytes stay on disk (moved aside),
// never lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "layers/layers.h"
#include "layers/scratch/state.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto state = layers::scratch::parse_state(bytes);
  if (state) {
    auto again = layers::scratch::parse_state(layers::scratch::write_state(*state));
    if (!again || *again != *state) std::abort();
  } else if (state.error().text().empty()) {
    std::abort();
  }

  spdlog::set_level(spdlog::level::off);
  const auto& state_dir = fuzz::empty_scratch_folder();
  const layers::Layers canvas(state_dir, "w1", "c1", state_dir / "project");
  test_support::write_file(canvas.root / "merge-test.json", std::string(bytes));
  const layers::scratch::MergeTestState read = canvas.merge_test_state();
  if (state) {
    if (read != *state) std::abort();
  } else if (read != layers::scratch::MergeTestState{} || !fuzz::some_file_holds(canvas.root, bytes)) {
    std::abort();
  }
  return 0;
}
