#pragma once

#include <expected>
#include <optional>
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

// The non-template halves of the entry points, compiled once (json.cpp), so
// that reading or writing a type instantiates a few lines, not a parser.
using ReadFn = void (*)(Reader&, NodeId, void* out);
using WriteFn = void (*)(Writer&, const void* value);

std::optional<Error> read_text_into(std::string_view text, ReadFn read, void* out);
std::optional<Error> read_node_into(const Document& doc, NodeId id, bool with_positions, unsigned mode, ReadFn read,
                                    void* out);
std::expected<std::string, Error> write_erased(const void* value, WriteFn write, bool pretty);

template <typename T>
void read_thunk(Reader& r, NodeId id, void* out) {
  Codec<T>::read(r, id, *static_cast<T*>(out));
}

template <typename T>
void write_thunk(Writer& w, const void* value) {
  Codec<T>::write(w, *static_cast<const T*>(value));
}

template <typename T>
WriteResult<T> write_with(const T& value, bool pretty) {
  auto text = write_erased(&value, &write_thunk<T>, pretty);
  if constexpr (Codec<T>::may_fail) {
    return text;
  } else {
    return std::move(*text);  // only non-finite numbers fail, and T holds none
  }
}

}  // namespace detail

// Reads the value held by one node of a parsed document. Positions in errors
// are given when `with_positions` (turn it off when the document is a
// re-encoding of a value, whose positions mean nothing to the user).
template <typename T>
std::expected<T, Error> read_node(const Document& doc, NodeId id, bool with_positions = true,
                                  unsigned mode = kPlainText) {
  T out{};
  if (auto error = detail::read_node_into(doc, id, with_positions, mode, &detail::read_thunk<T>, &out)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// Reads one JSON text (one value, white space around it only) as a T.
template <typename T>
std::expected<T, Error> read(std::string_view text) {
  T out{};
  if (auto error = detail::read_text_into(text, &detail::read_thunk<T>, &out)) {
    return std::unexpected(std::move(*error));
  }
  return out;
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
