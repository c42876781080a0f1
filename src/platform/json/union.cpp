/*
 * Reads and writes tagged unions described by a UnionInfo table, with the tag among the members
 * (internal), beside the content (adjacent) or as the key around it (external). read_union picks a
 * reader by style and node kind; the reader finds the tag, tagged_alt turns it into an AltOps, and
 * that alternative is emplaced in `out` before its content is read. write_union goes the other way
 * and puts the tag first. Objects are walked by node id: the first key is at id + 1, a value
 * directly follows its key, and the value's `next` leads to the following key.
 */
#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/json/describe.h"

namespace json::detail {
namespace {

// The name used in messages: the variant's own if it has one, else its record's, else the tag
// name.
std::string_view variant_name(const AltOps& alt) {
  if (!alt.variant.empty()) return alt.variant;
  return alt.record ? alt.record->name : alt.name;
}

std::string variant_text(std::string_view kind, const UnionInfo& info, const AltOps& alt) {
  return fmt::format("{} variant {}::{}", kind, info.name, variant_name(alt));
}

// Lists the accepted names in `listed` order, which can differ from the order of `alts`.
[[noreturn]] void unknown(Reader& r, NodeId at, std::string_view name, const UnionInfo& info) {
  std::vector<std::string_view> names;
  for (size_t k = 0; k < info.count; ++k) names.push_back(info.alts[info.listed[k]].name);
  r.unknown_variant(at, std::string(name), names.data(), names.size());
}

// The alternative a tag names: a name that matches exactly, or, only while
// a buffered value is read and the union allows it, its listed position.
const AltOps& tagged_alt(Reader& r, NodeId tag, const UnionInfo& info) {
  const Node& n = r.node(tag);
  if (n.kind == Kind::String) {
    const std::string_view name = r.text(tag);
    for (size_t k = 0; k < info.count; ++k) {
      if (info.alts[k].name == name) return info.alts[k];
    }
    unknown(r, tag, name, info);
  }
  // With three alternatives, 2 selects alts[listed[2]] and 3 is reported as outside "0 <= i < 3".
  // An integer too large for 64 bits fails in from_chars and falls through to the invalid type
  // below.
  if (info.index_tags && (r.mode() & kBufferedValue) && n.kind == Kind::Number && !(n.flags & (kFloat | kNegative))) {
    const std::string_view raw = r.doc().raw(tag);
    uint64_t index = 0;
    if (std::from_chars(raw.data(), raw.data() + raw.size(), index).ec == std::errc()) {
      if (index < info.count) return info.alts[info.listed[index]];
      r.invalid_value(tag, fmt::format("variant index 0 <= i < {}", info.count));
    }
  }
  r.invalid_type(tag, "variant identifier");
}

// The content of an alternative given beside its tag (or inside an
// external wrapper); `holder` is where a missing content is reported.
void read_content(Reader& r, NodeId holder, const AltOps& alt, bool has_content, NodeId content, void* out,
                  const UnionInfo& info) {
  void* value = alt.emplace(out);
  switch (alt.shape) {
    case AltShape::Unit:
      // `content` means nothing unless has_content is set, so the flag is tested first. A unit
      // variant takes a missing content or an explicit null.
      if (has_content && r.node(content).kind != Kind::Null) {
        r.invalid_type(content, alt.variant.empty() ? std::string("unit variant") : variant_text("unit", info, alt));
      }
      return;
    case AltShape::Struct:
      if (!has_content) r.fail(holder, fmt::format("missing field `{}`", info.content));
      // A named struct variant is read from an object only.
      if (!alt.variant.empty() && alt.record) {
        if (r.node(content).kind != Kind::Object) r.invalid_type(content, variant_text("struct", info, alt));
        read_record_members(r, content, value, *alt.record);
        return;
      }
      alt.read(r, content, value);
      return;
    case AltShape::Newtype:
    case AltShape::Auto:
      // Only an absent content is an error here; an explicit null goes on to alt.read, which
      // decides whether it fits.
      if (!has_content) r.fail(holder, fmt::format("missing field `{}`", info.content));
      alt.read(r, content, value);
      return;
  }
}

// Finds the tag wherever it stands among the members, then reads the same object again as the
// chosen alternative's record. Since the tag is resolved as soon as it is met, an unknown first
// tag is reported ahead of a later duplicate.
void read_internal_object(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  const Node& obj = r.node(id);
  const AltOps* alt = nullptr;
  NodeId key = id + 1;
  for (uint32_t k = 0; k < obj.count; ++k) {
    const NodeId value = key + 1;
    if (r.text(key) == info.tag) {
      // The first tag decides; a bad one is reported where it is met.
      if (alt) r.fail(key, fmt::format("duplicate field `{}`", info.tag));
      alt = &tagged_alt(r, value, info);
    }
    key = r.node(value).next;
  }
  if (!alt) r.fail(id, fmt::format("missing field `{}`", info.tag));
  void* value = alt->emplace(out);
  // read_record_members is given the whole object, tag member included, so the tag is set as the
  // owned key for that call. The earlier value is put back afterwards for whatever read encloses
  // this one.
  const std::string_view saved = r.owned_key();
  r.set_owned_key(info.tag);
  read_record_members(r, id, value, *alt->record);
  r.set_owned_key(saved);
}

// ["tag", member, member, ...]: the alternative's members by position.
void read_internal_array(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  const Node& arr = r.node(id);
  // This has to come before `arr.count - 1`, which is unsigned and would wrap on an empty array.
  if (arr.count == 0) r.fail(id, fmt::format("missing field `{}`", info.tag));
  const NodeId tag_node = r.doc().first_child(id);
  const AltOps& alt = tagged_alt(r, tag_node, info);
  const RecordInfo& record = *alt.record;
  const uint32_t given = arr.count - 1;
  void* value = alt.emplace(out);
  // The members that have a place are read first, so a fault in one of them
  // is reported before a surplus element.
  const bool complete =
      read_record_elements(r, r.node(tag_node).next, std::min<uint32_t>(given, record.count), value, record);
  // With a record of three members, ["A", 1, 2, 3, 4] gives 4: three are read, then the length is
  // refused. Fewer than three pass only if read_record_elements reports the record complete.
  if (given > record.count) {
    r.fail(id, fmt::format("invalid length {}, expected {} in sequence", given, elements(record.count)));
  }
  if (!complete) {
    r.fail(id, fmt::format("invalid length {}, expected {} with {}", given, variant_text("struct", info, alt),
                           elements(record.count)));
  }
  // The check sees the record as a whole, so it runs after the members are in place; a result that
  // holds a value is the error message.
  if (record.check) {
    if (auto why = record.check(value)) r.fail(id, std::move(*why));
  }
}

// Notes where tag and content are before reading either, because the content may come first and
// cannot be read until the tag has chosen its alternative. Members with other names are passed
// over, and a duplicate is reported before a bad tag.
void read_adjacent_object(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  const Node& obj = r.node(id);
  NodeId tag_node = 0;
  NodeId content_node = 0;
  bool has_tag = false;
  bool has_content = false;
  NodeId key = id + 1;
  for (uint32_t k = 0; k < obj.count; ++k) {
    const NodeId value = key + 1;
    const std::string_view name = r.text(key);
    if (name == info.tag) {
      if (has_tag) r.fail(key, fmt::format("duplicate field `{}`", info.tag));
      has_tag = true;
      tag_node = value;
    } else if (name == info.content) {
      if (has_content) r.fail(key, fmt::format("duplicate field `{}`", info.content));
      has_content = true;
      content_node = value;
    }
    key = r.node(value).next;
  }
  if (!has_tag) r.fail(id, fmt::format("missing field `{}`", info.tag));
  const AltOps& alt = tagged_alt(r, tag_node, info);
  read_content(r, id, alt, has_content, content_node, out, info);
}

// ["tag", content]
void read_adjacent_array(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  const Node& arr = r.node(id);
  // Both elements are required even for a unit variant, which is therefore written ["A", null] in
  // this form; ["A"] alone is refused.
  if (arr.count != 2) r.fail(id, fmt::format("invalid length {}, expected {}", arr.count, union_expecting(info)));
  const NodeId tag_node = r.doc().first_child(id);
  const AltOps& alt = tagged_alt(r, tag_node, info);
  read_content(r, id, alt, true, r.node(tag_node).next, out, info);
}

// A bare string can name a unit variant only. Any other shape needs an object with a single
// member, whose key is the tag; a unit variant may also come as {"A": null}.
void read_external(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  const Node& n = r.node(id);
  if (n.kind == Kind::String) {
    const AltOps& alt = tagged_alt(r, id, info);
    if (alt.shape != AltShape::Unit)
      r.fail(id, fmt::format("invalid type: unit variant, expected {}", alt.expecting()));
    alt.emplace(out);
    return;
  }
  // The count is checked first because id + 1 and id + 2 are the key and its value only when the
  // object has a member.
  if (n.kind != Kind::Object || n.count != 1) r.invalid_type(id, union_expecting(info));
  const AltOps& alt = tagged_alt(r, id + 1, info);
  read_content(r, id, alt, true, id + 2, out, info);
}

}  // namespace

std::string union_expecting(const UnionInfo& info) {
  switch (info.style) {
    case TagStyle::Internal:
      return fmt::format("internally tagged enum {}", info.name);
    case TagStyle::Adjacent:
      return fmt::format("adjacently tagged enum {}", info.name);
    case TagStyle::External:
      return fmt::format("enum {}", info.name);
  }
  return "enum";
}

// `array_form` matters to the internal and adjacent styles alone; the external style leaves before
// it is looked at and never takes an array.
void read_union(Reader& r, NodeId id, void* out, const UnionInfo& info) {
  if (info.style == TagStyle::External) {
    read_external(r, id, out, info);
    return;
  }
  const Kind kind = r.node(id).kind;
  const bool internal = info.style == TagStyle::Internal;
  if (kind == Kind::Object) {
    internal ? read_internal_object(r, id, out, info) : read_adjacent_object(r, id, out, info);
  } else if (kind == Kind::Array && info.array_form) {
    internal ? read_internal_array(r, id, out, info) : read_adjacent_array(r, id, out, info);
  } else {
    r.invalid_type(id, union_expecting(info));
  }
}

// `index` is a position in `alts`, not the listed position that tagged_alt accepts as a numeric
// tag.
void write_union(Writer& w, const void* v, size_t index, const UnionInfo& info) {
  const AltOps& alt = info.alts[index];
  switch (info.style) {
    case TagStyle::Internal:
      w.begin_object();
      w.key(info.tag);
      w.string(alt.name);
      // The object is already open, so for this style alt.write has to add members to it rather
      // than write a value of its own.
      alt.write(w, v);
      w.end_object();
      return;
    case TagStyle::Adjacent:
      w.begin_object();
      w.key(info.tag);
      w.string(alt.name);
      // A unit variant is written without the content member, which read_content accepts as
      // missing.
      if (alt.shape != AltShape::Unit) {
        w.key(info.content);
        alt.write(w, v);
      }
      w.end_object();
      return;
    case TagStyle::External:
      if (alt.shape == AltShape::Unit) {
        w.string(alt.name);
        return;
      }
      w.begin_object();
      w.key(alt.name);
      alt.write(w, v);
      w.end_object();
      return;
  }
}

}  // namespace json::detail
