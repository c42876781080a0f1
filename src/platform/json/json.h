#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/codec.h"
#include "platform/json/describe.h"
#include "platform/json/document.h"
#include "platform/json/error.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

// The typed entry points: read a value of type T from JSON text, write one
// as compact or pretty text.
//
//   auto task = json::read<TaskDelivery>(line);   // std::expected<TaskDelivery, json::Error>
//   std::string text = json::write(task);         // compact
//   std::string doc = json::write_pretty(task);   // two-space indent
//
// Errors from text carry their position: error.text() reads
// "missing field `id` at line 1 column 12".
namespace json {

// Writing a type that holds floats can fail (a non-finite number is never
// written): for such types write() answers std::expected<std::string, Error>;
// for all others it answers the text itself.
template <typename T>
using WriteResult = std::conditional_t<Codec<T>::may_fail, std::expected<std::string, Error>, std::string>;

namespace detail {
template <typename T>
WriteResult<T> write_with(const T& value, bool pretty) {
  std::string out;
  Writer w(out, pretty);
  if constexpr (Codec<T>::may_fail) {
    try {
      Codec<T>::write(w, value);
    } catch (const NonFinite& e) {
      return std::unexpected(Error{e.what(), std::nullopt});
    }
  } else {
    Codec<T>::write(w, value);
  }
  return out;
}
}  // namespace detail

// Reads the value held by one node of a parsed document. Positions in errors
// are given when `with_positions` (turn it off when the document is a
// re-encoding of a value, whose positions mean nothing to the user).
template <typename T>
std::expected<T, Error> read_node(const Document& doc, NodeId id, bool with_positions = true) {
  Reader reader(doc, with_positions);
  T out{};
  try {
    Codec<T>::read(reader, id, out);
  } catch (const DecodeFailure& failure) {
    return std::unexpected(to_error(doc, failure, with_positions));
  }
  return out;
}

// Reads one JSON text (one value, white space around it only) as a T.
template <typename T>
std::expected<T, Error> read(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read_node<T>(*doc, doc->root());
}

template <typename T>
WriteResult<T> write(const T& value) {
  return detail::write_with(value, false);
}

template <typename T>
WriteResult<T> write_pretty(const T& value) {
  return detail::write_with(value, true);
}

// Writes into an open writer, for callers composing a larger text. Throws
// NonFinite for a non-finite float; the typed writers above never throw.
template <typename T>
void write_to(Writer& w, const T& value) {
  Codec<T>::write(w, value);
}

}  // namespace json
