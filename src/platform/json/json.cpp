/*
 * Runs type-erased codec callbacks and turns the exceptions they throw, DecodeFailure and
 * NonFinite, into Error values, so that callers of the typed entry points get results instead.
 */
#include "platform/json/json.h"

namespace json::detail {

std::optional<Error> read_node_into(const Document& doc, NodeId id, bool with_positions, unsigned mode, ReadFn read,
                                    void* out) {
  Reader reader(doc, with_positions, mode);
  try {
    // out may be partly filled when this throws; read and read_node then return the error without
    // it.
    read(reader, id, out);
  } catch (const DecodeFailure& failure) {
    return to_error(doc, failure, with_positions);
  }
  return std::nullopt;
}

std::optional<Error> read_text_into(std::string_view text, ReadFn read, void* out) {
  auto doc = Document::parse(text);
  if (!doc) return std::move(doc.error());
  return read_node_into(*doc, doc->root(), true, kPlainText, read, out);
}

std::expected<std::string, Error> write_erased(const void* value, WriteFn write, bool pretty) {
  std::string out;
  Writer w(out, pretty);
  try {
    write(w, value);
  } catch (const NonFinite& e) {
    return std::unexpected(Error{e.what(), std::nullopt});
  }
  return out;
}

}  // namespace json::detail
