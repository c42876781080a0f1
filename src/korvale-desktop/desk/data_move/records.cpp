/*
 * Turns the two records into compact JSON text and back. Reading goes through one chain: bytes_of
 * loads the file, object_in accepts only a JSON object, and string_member takes out each field. A
 * step that finds nothing usable ends the read with no value, so a caller gets the same answer
 * whether the bytes could not be had or could not be understood. Members beyond the expected ones
 * are ignored.
 */
#include "korvale-desktop/desk/data_move/records.h"

#include "platform/json/tree.h"
#include "store/file_io.h"

namespace korvale_desktop::desk::data_move {

namespace {

// Paths are bytes; a name that is not UTF-8 is written with replacement
// characters rather than failing the record.
std::string compact(const json::Tree& tree) { return tree.dump(-1, ' ', false, json::Tree::error_handler_t::replace); }

std::optional<std::string> bytes_of(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  // Two layers are tested, the call's outcome and the optional string inside it, hence the double
  // dereference below.
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

std::optional<json::Tree> object_in(std::string_view bytes) {
  auto tree = json::parse_tree(bytes);
  if (!tree || !tree->is_object()) return std::nullopt;
  return std::move(*tree);
}

std::optional<std::string> string_member(const json::Tree& object, const char* name) {
  auto it = object.find(name);
  // The type is tested before get, which would throw on a mismatch: {"to":5,"error":"x"} gives
  // none for "to", and Failed::parse then rejects the whole record.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string Failed::text() const {
  json::Tree tree = json::Tree::object();
  tree["to"] = to;
  tree["error"] = error;
  return compact(tree);
}

std::optional<Failed> Failed::read(const std::filesystem::path& file) {
  auto bytes = bytes_of(file);
  return bytes ? parse(*bytes) : std::nullopt;
}

std::optional<Failed> Failed::parse(std::string_view bytes) {
  auto object = object_in(bytes);
  if (!object) return std::nullopt;
  auto to = string_member(*object, "to");
  auto error = string_member(*object, "error");
  if (!to || !error) return std::nullopt;
  return Failed{std::move(*to), std::move(*error)};
}

std::string MovedFrom::text() const {
  json::Tree tree = json::Tree::object();
  tree["from"] = from;
  return compact(tree);
}

std::optional<MovedFrom> MovedFrom::read(const std::filesystem::path& file) {
  auto bytes = bytes_of(file);
  return bytes ? parse(*bytes) : std::nullopt;
}

std::optional<MovedFrom> MovedFrom::parse(std::string_view bytes) {
  auto object = object_in(bytes);
  if (!object) return std::nullopt;
  auto from = string_member(*object, "from");
  if (!from) return std::nullopt;
  return MovedFrom{std::move(*from)};
}

}  // namespace korvale_desktop::desk::data_move
