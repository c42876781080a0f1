// The canvas's "merge-test.json" through its layers handle.
#include <spdlog/spdlog.h>

#include "layers/layers.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"
#include "store/versioned.h"

namespace layers {

namespace {

constexpr const char* kStateName = "merge-test.json";

// The stored state, or why it cannot be used; nothing when there is none.
std::expected<std::optional<scratch::MergeTestState>, LayerError> read_state(const std::filesystem::path& path) {
  auto bytes = store::read_file(path);
  if (!bytes) return std::unexpected(LayerError::message(bytes.error().text()));
  if (!*bytes) return std::nullopt;
  return TRY(scratch::parse_state(**bytes));
}

}  // namespace

scratch::MergeTestState Layers::merge_test_state() const {
  if (!ids_are_plain()) return {};
  const std::filesystem::path path = root / kStateName;
  auto state = read_state(path);
  if (state) return state->value_or(scratch::MergeTestState{});
  // Looked at again under the folder's lock, so a file that a save has just
  // replaced is not the one moved aside.
  auto lock = lock_folder();
  if (!lock) return {};
  state = read_state(path);
  if (state) return state->value_or(scratch::MergeTestState{});
  // Kept for whoever wants to look at it, and never saved over: the empty
  // state stands in, and the next save writes a new file.
  auto moved = store::versioned::quarantine(path);
  if (moved) {
    spdlog::warn("the merge-test state could not be read and was moved aside error={:?} kept={:?}", state.error().text(),
                 store::display(*moved));
  } else {
    spdlog::warn("the merge-test state could not be read nor moved aside error={:?} move={:?}", state.error().text(),
                 moved.error().text());
  }
  return {};
}

std::expected<void, LayerError> Layers::save_merge_test_state(const scratch::MergeTestState& state) const {
  if (auto ok = check_ids(); !ok) return ok;
  if (state.path && !text::is_valid_utf8(*state.path)) {
    return std::unexpected(LayerError::save("path contains invalid UTF-8 characters"));
  }
  auto lock = TRY(lock_folder());
  auto written = sys::write_private(root / kStateName, scratch::write_state(state));
  if (!written) return std::unexpected(LayerError::save(written.error().text()));
  return {};
}

}  // namespace layers
