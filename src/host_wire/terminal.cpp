/*
 * Answers which terminal operations change the host, checks that the largest input chunk fits a
 * frame, and reads and writes EnvVar as a two-element JSON array.
 */
#include "host_wire/terminal.h"

#include "host_wire/codec.h"

namespace host_wire::terminal {

// Four characters per byte, plus room for the frame around them.
static_assert(4 * op::kMaxInputChunk + 65536 <= codec::kFrameBound);

// An operation type added to the variant counts as not changing the host until it is named here.
bool TerminalOperation::changes_host() const {
  return std::holds_alternative<op::Create>(*this) || std::holds_alternative<op::Input>(*this) ||
         std::holds_alternative<op::Resize>(*this) || std::holds_alternative<op::Close>(*this);
}

}  // namespace host_wire::terminal

namespace json {

void Codec<host_wire::terminal::EnvVar>::read(Reader& r, NodeId id, host_wire::terminal::EnvVar& out) {
  const Node& n = r.node(id);
  if (n.kind != Kind::Array) r.invalid_type(id, expecting());
  // Exactly two children are needed, because the reads below take the first and its successor.
  if (n.count != 2) r.fail(id, "invalid length " + std::to_string(n.count) + ", expected a tuple of size 2");
  const NodeId name = r.doc().first_child(id);
  Codec<std::string>::read(r, name, out.name);
  Codec<std::string>::read(r, r.node(name).next, out.value);
}

void Codec<host_wire::terminal::EnvVar>::write(Writer& w, const host_wire::terminal::EnvVar& v) {
  w.begin_array();
  w.string(v.name);
  w.string(v.value);
  w.end_array();
}

}  // namespace json
