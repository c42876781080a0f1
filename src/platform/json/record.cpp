/*
 * Reads and writes records through a RecordInfo table, whose field operations work on an untyped
 * pointer to the record. read_record() takes the object form by member name or the array form by
 * place, and either way the record's own check runs last, once the fields are filled. Faults leave
 * by exception through the Reader, so a refused record may be partly filled. Writing walks the
 * same table in its order.
 */
#include <array>
#include <cstdint>
#include <vector>

#include "platform/json/describe.h"

namespace json::detail {
namespace {

// Which fields a read has met; records hold at most 256 fields.
class Seen {
 public:
  // Returns the old bit while setting it, so one call both records a field and reveals a repeat.
  // Field 70 is bit 6 of word 1.
  bool test_and_set(size_t k) {
    const uint64_t bit = uint64_t{1} << (k % 64);
    const bool was = (words_[k / 64] & bit) != 0;
    words_[k / 64] |= bit;
    return was;
  }
  bool test(size_t k) const { return (words_[k / 64] >> (k % 64)) & 1; }

 private:
  std::array<uint64_t, 4> words_{};
};

void apply_check(Reader& r, NodeId id, const void* out, const RecordInfo& info) {
  if (!info.check) return;
  if (auto why = info.check(out)) r.fail(id, std::move(*why));
}

}  // namespace

std::string elements(size_t count) { return fmt::format("{} element{}", count, count == 1 ? "" : "s"); }

std::string record_expecting(const RecordInfo& info) {
  if (!info.expecting_text.empty()) return std::string(info.expecting_text);
  return fmt::format("struct {}", info.name);
}

void read_record(Reader& r, NodeId id, void* out, const RecordInfo& info) {
  const Node& n = r.node(id);
  if (n.kind == Kind::Object) {
    read_record_members(r, id, out, info);
    return;
  }
  if (n.kind != Kind::Array || info.array_form == ArrayForm::None) r.invalid_type(id, record_expecting(info));
  const bool exact = info.array_form == ArrayForm::Exact;
  // The counts are compared first, so an array that is too long touches no field. One that is too
  // short fills its leading fields before read_record_elements() refuses it.
  if (n.count > info.count || (exact && n.count != info.count) ||
      !read_record_elements(r, r.doc().first_child(id), n.count, out, info)) {
    r.fail(id, fmt::format("invalid length {}, expected struct {} with {}", n.count, info.name, elements(info.count)));
  }
  apply_check(r, id, out, info);
}

void read_record_members(Reader& r, NodeId id, void* out, const RecordInfo& info) {
  Seen seen;
  const Node& obj = r.node(id);
  // A key is a single string node, so its value is the node right after it. The value's `next`
  // leads past everything nested in it to the following key.
  NodeId key = id + 1;
  for (uint32_t k = 0; k < obj.count; ++k) {
    const NodeId value = key + 1;
    // This view may point into the reader's scratch buffer, which the next text() call overwrites.
    // It must not be used after f.read, which may read strings of its own.
    const std::string_view name = r.text(key);
    size_t index = 0;
    while (index < info.count && info.fields[index].name != name) ++index;
    if (index < info.count) {
      const FieldOps& f = info.fields[index];
      if (seen.test_and_set(index)) r.fail(key, fmt::format("duplicate field `{}`", f.name));
      f.read(r, value, out);
    } else if (info.deny_unknown && name != r.owned_key()) {
      if (info.count == 0) r.fail(key, fmt::format("unknown field `{}`, there are no fields", name));
      std::vector<std::string_view> names;
      for (size_t j = 0; j < info.count; ++j) names.push_back(info.fields[j].name);
      r.fail(key,
             fmt::format("unknown field `{}`, {}", std::string(name), expected_one_of(names.data(), names.size())));
    }
    key = r.node(value).next;
  }
  // Members come in any order, so absence is known only after the last one. The first missing
  // required field in table order is the one reported.
  for (size_t j = 0; j < info.count; ++j) {
    if (!seen.test(j) && info.fields[j].required) r.fail(id, fmt::format("missing field `{}`", info.fields[j].name));
  }
  apply_check(r, id, out, info);
}

// Fills fields by place. With three fields and two elements it answers false unless the third has
// may_end_array, in which case that field keeps what `out` already held. Elements beyond
// info.count are ignored here, so the caller has to compare the lengths.
bool read_record_elements(Reader& r, NodeId first, uint32_t count, void* out, const RecordInfo& info) {
  NodeId child = first;
  for (size_t j = 0; j < info.count; ++j) {
    if (j >= count) {
      if (!info.fields[j].may_end_array) return false;
      continue;
    }
    info.fields[j].read(r, child, out);
    child = r.node(child).next;
  }
  return true;
}

// Writes members only, without the braces around them, and leaves out a field whose written()
// answers false.
void write_record_fields(Writer& w, const void* v, const RecordInfo& info) {
  for (size_t j = 0; j < info.count; ++j) {
    const FieldOps& f = info.fields[j];
    if (!f.written(v)) continue;
    w.key(f.name);
    f.write(w, v);
  }
}

}  // namespace json::detail
