#pragma once

#include <cmath>
#include <string>

#include "platform/json/json.h"

// The codec of a described record that holds floats: read exactly as
// described, but written from a finite copy when any of its floats is NaN or
// infinite. JSON has no form for such a number, and one that reached a
// document would make the whole canvas unreadable; the record's own
// make_finite (found beside the record) decides what each value becomes.
//
//   template <> struct json::Codec<Rec> : model::internal::FiniteRecord<Rec> {};
namespace model::internal {

template <typename T>
struct FiniteRecord {
  static constexpr bool may_fail = false;

  static const json::detail::RecordInfo& info() { return json::detail::RecordTable<T>::info; }
  static std::string expecting() { return json::detail::record_expecting(info()); }
  static void read(json::Reader& r, json::NodeId id, T& out) { json::detail::read_record(r, id, &out, info()); }
  static void write_fields(json::Writer& w, const T& value) {
    if (is_finite(value)) {
      json::detail::write_record_fields(w, &value, info());
      return;
    }
    T copy = value;
    make_finite(copy);
    json::detail::write_record_fields(w, &copy, info());
  }
  static void write(json::Writer& w, const T& value) {
    w.begin_object();
    write_fields(w, value);
    w.end_object();
  }
};

// A float as written: 0 (or `fallback`) in place of NaN and the infinities.
inline float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace model::internal
