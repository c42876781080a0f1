#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.h"
#include "model/internal/finite_record.h"
#include "platform/json/json.h"

// Where a canvas's camera was, and the camera positions saved under the
// digits 1 to 9. A canvas point p is drawn at (p - origin) * zoom from the
// top-left corner of the canvas area. Read as they stand (any slot, any
// order, any name); the rules below apply when the canvas core edits them
// and when a stored camera is applied.
namespace model::workspace {

struct StoredViewport {
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 1;
  friend bool operator==(const StoredViewport&, const StoredViewport&) = default;
};

struct StoredSavedView {
  uint8_t slot = 0;
  std::optional<std::string> name;
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 1;
  friend bool operator==(const StoredSavedView&, const StoredSavedView&) = default;
};

struct SavedViews {
  uint32_t version = 1;  // never changed by an edit
  std::vector<StoredSavedView> views;
  friend bool operator==(const SavedViews&, const SavedViews&) = default;
};

inline constexpr float kMinZoom = 0.25f;
inline constexpr float kMaxZoom = 3.0f;
inline constexpr size_t kViewNameLimit = 64;  // characters

// Saves the camera into `slot` (1 to 9) under an optional name (trimmed;
// empty after trimming means none): every view in that slot is replaced and
// the list is kept ordered by slot. Refused, changing nothing, as
// SlotOutOfRange or ViewNameTooLong.
std::expected<void, Error> save_view(SavedViews& views, uint32_t slot, std::optional<std::string_view> name,
                                     const StoredViewport& camera);

// Removes every view in `slot`; false (nothing changed) when there was none.
bool delete_view(SavedViews& views, uint32_t slot);

// The first view in list order saved in `slot`.
const StoredSavedView* find_view(const SavedViews& views, uint32_t slot);

// Sets the stored camera; false (nothing changed) when it is already equal.
bool store_camera(StoredViewport& stored, const StoredViewport& camera);

// The camera a stored one opens at: an origin that is not finite becomes
// (0, 0), a zoom that is not finite 1, and the zoom is held in 0.25 to 3.
StoredViewport applied_camera(float origin_x, float origin_y, float zoom);

// What is written for a value that is not finite: 0 for an origin, 1 for a
// zoom (a document can hold no such number).
bool is_finite(const StoredViewport& viewport);
void make_finite(StoredViewport& viewport);
bool is_finite(const StoredSavedView& view);
void make_finite(StoredSavedView& view);

}  // namespace model::workspace

namespace model {
using workspace::SavedViews;
using workspace::StoredSavedView;
using workspace::StoredViewport;
}  // namespace model

template <>
struct json::Describe<model::workspace::StoredViewport> {
  using T = model::workspace::StoredViewport;
  static constexpr auto record = json::record<T>("StoredViewport", json::field("origin_x", &T::origin_x),
                                                 json::field("origin_y", &T::origin_y), json::field("zoom", &T::zoom))
                                     .with_exact_array_form();
};
template <>
struct json::Codec<model::workspace::StoredViewport> : model::internal::FiniteRecord<model::workspace::StoredViewport> {
};

template <>
struct json::Describe<model::workspace::StoredSavedView> {
  using T = model::workspace::StoredSavedView;
  static constexpr auto record = json::record<T>("StoredSavedView", json::field("slot", &T::slot),
                                                 json::field("name", &T::name), json::field("origin_x", &T::origin_x),
                                                 json::field("origin_y", &T::origin_y), json::field("zoom", &T::zoom))
                                     .with_exact_array_form();
};
template <>
struct json::Codec<model::workspace::StoredSavedView>
    : model::internal::FiniteRecord<model::workspace::StoredSavedView> {};

template <>
struct json::Describe<model::workspace::SavedViews> {
  using T = model::workspace::SavedViews;
  static constexpr auto record =
      json::record<T>("SavedViews", json::field("version", &T::version), json::field("views", &T::views, json::Default))
          .with_array_form();
};
