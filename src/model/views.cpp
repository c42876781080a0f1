/*
 * Edits the list of saved camera positions, replaces the current camera, and turns floats that are
 * not finite into usable ones. A save erases, appends and sorts, so a list read with repeated or
 * unordered slots comes out ordered after the first successful save, while finding and deleting
 * work on any order. Zoom limits are applied only when a camera is opened; storing and saving keep
 * the numbers they are given.
 */
#include "model/views.h"

#include <algorithm>
#include <cmath>

#include "bridge_wire/text.h"

namespace model::workspace {

std::expected<void, Error> save_view(SavedViews& views, uint32_t slot, std::optional<std::string_view> name,
                                     const StoredViewport& camera) {
  if (slot < 1 || slot > 9) return std::unexpected(Error(Error::Kind::SlotOutOfRange));
  std::optional<std::string> kept;
  if (name) {
    const std::string_view trimmed = bridge_wire::text::trim(*name);
    // Counted after trimming, so blanks around a name use up none of the limit: 64 characters
    // pass, 65 are refused. Both refusals come before the list is first touched.
    if (bridge_wire::text::char_count(trimmed) > kViewNameLimit) {
      return std::unexpected(Error(Error::Kind::ViewNameTooLong));
    }
    if (!trimmed.empty()) kept = std::string(trimmed);
  }
  // Must run before the push, or it would remove the new view too.
  std::erase_if(views.views, [&](const StoredSavedView& v) { return v.slot == slot; });
  views.views.push_back(
      StoredSavedView{static_cast<uint8_t>(slot), std::move(kept), camera.origin_x, camera.origin_y, camera.zoom});
  std::stable_sort(views.views.begin(), views.views.end(),
                   [](const StoredSavedView& a, const StoredSavedView& b) { return a.slot < b.slot; });
  return {};
}

bool delete_view(SavedViews& views, uint32_t slot) {
  return std::erase_if(views.views, [&](const StoredSavedView& v) { return v.slot == slot; }) > 0;
}

// The pointer goes into the vector, so a later save or delete can leave it dangling.
const StoredSavedView* find_view(const SavedViews& views, uint32_t slot) {
  for (const StoredSavedView& view : views.views) {
    if (view.slot == slot) return &view;
  }
  return nullptr;
}

bool store_camera(StoredViewport& stored, const StoredViewport& camera) {
  if (stored == camera) return false;
  stored = camera;
  return true;
}

StoredViewport applied_camera(float origin_x, float origin_y, float zoom) {
  StoredViewport out;
  // The origin is judged as a pair: (NaN, 5) opens at (0, 0), not (0, 5).
  if (std::isfinite(origin_x) && std::isfinite(origin_y)) {
    out.origin_x = origin_x;
    out.origin_y = origin_y;
  }
  // The finite test comes first because std::clamp hands a NaN back. A zoom of 0.1 gives 0.25 and
  // 8 gives 3, but infinity gives 1.
  out.zoom = std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, kMaxZoom) : 1.0f;
  return out;
}

bool is_finite(const StoredViewport& v) {
  return std::isfinite(v.origin_x) && std::isfinite(v.origin_y) && std::isfinite(v.zoom);
}

void make_finite(StoredViewport& v) {
  v.origin_x = internal::finite_or(v.origin_x, 0.0f);
  v.origin_y = internal::finite_or(v.origin_y, 0.0f);
  v.zoom = internal::finite_or(v.zoom, 1.0f);
}

bool is_finite(const StoredSavedView& v) {
  return std::isfinite(v.origin_x) && std::isfinite(v.origin_y) && std::isfinite(v.zoom);
}

void make_finite(StoredSavedView& v) {
  v.origin_x = internal::finite_or(v.origin_x, 0.0f);
  v.origin_y = internal::finite_or(v.origin_y, 0.0f);
  v.zoom = internal::finite_or(v.zoom, 1.0f);
}

}  // namespace model::workspace
