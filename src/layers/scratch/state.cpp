// "merge-test.json" both ways, from one description of its records.
#include "layers/scratch/state.h"

#include "platform/json/json.h"

// The order of the fields is the order of the written keys and of the positional form: `["a", "b",
// "c"]` fills `layer_id`, `title` and `text`.
template <>
struct json::Describe<layers::scratch::WaitingNote> {
  using T = layers::scratch::WaitingNote;
  static constexpr auto record = json::record<T>("WaitingNote", json::field("layer_id", &T::layer_id),
                                                 json::field("title", &T::title), json::field("text", &T::text))
                                     .with_array_form();
};

// `path` is optional and may be absent as it is; `waiting` is a plain list and needs the default,
// so that `{"path": "/p"}` reads with no notes.
template <>
struct json::Describe<layers::scratch::MergeTestState> {
  using T = layers::scratch::MergeTestState;
  static constexpr auto record = json::record<T>("MergeTestState", json::field("path", &T::path),
                                                 json::field("waiting", &T::waiting, json::Default))
                                     .with_array_form();
};

namespace layers::scratch {

std::expected<MergeTestState, LayerError> parse_state(std::string_view bytes) {
  auto state = json::read<MergeTestState>(bytes);
  // The reader's error is kept inside, so the log can say why the file was refused.
  if (!state) return std::unexpected(LayerError::unreadable(std::move(state.error())));
  return std::move(*state);
}

std::string write_state(const MergeTestState& state) { return json::write_pretty(state); }

}  // namespace layers::scratch
