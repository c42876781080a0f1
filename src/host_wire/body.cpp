#include "host_wire/body.h"

#include <fmt/format.h>

namespace host_wire {
namespace {

// A launch's environment may carry account keys and tokens: of its
// [name, value] pairs only the names are shown.
void render_names(const json::Document& doc, json::NodeId id, std::string& out) {
  const json::Node& n = doc.node(id);
  if (n.kind != json::Kind::Array) {
    out += "[hidden]";
    return;
  }
  out += '[';
  json::NodeId pair = doc.first_child(id);
  for (uint32_t k = 0; k < n.count; ++k) {
    if (k > 0) out += ", ";
    const json::Node& p = doc.node(pair);
    const bool named = p.kind == json::Kind::Array && p.count > 0 &&
                       doc.node(doc.first_child(pair)).kind == json::Kind::String;
    out += named ? doc.raw(doc.first_child(pair)) : std::string_view("?");
    pair = p.next;
  }
  out += ']';
}

// Renders a parsed JSON value in the style of a debug text: objects as
// "{ key: value, ... }", arrays as "[a, b]", strings quoted.
void render(const json::Document& doc, json::NodeId id, std::string& out) {
  const json::Node& n = doc.node(id);
  if (n.kind == json::Kind::Object) {
    if (n.count == 0) {
      out += "{}";
      return;
    }
    out += "{ ";
    bool first = true;
    json::NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const json::NodeId value = key + 1;
      const std::string name = doc.string(key);
      if (name != "credential" && name != "token") {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": ";
        if (name == "env") {
          render_names(doc, value, out);
        } else {
          render(doc, value, out);
        }
      }
      key = doc.node(value).next;
    }
    out += " }";
  } else if (n.kind == json::Kind::Array) {
    out += '[';
    json::NodeId child = doc.first_child(id);
    for (uint32_t k = 0; k < n.count; ++k) {
      if (k > 0) out += ", ";
      render(doc, child, out);
      child = doc.node(child).next;
    }
    out += ']';
  } else {
    out += doc.raw(id);
  }
}

}  // namespace

FrameBody::FrameBody() = default;
FrameBody::FrameBody(const FrameBody&) = default;
FrameBody::FrameBody(FrameBody&&) noexcept = default;
// A copy, then a move: much cheaper to compile than the variant's own copy
// assignment, which adds a copy assignment of every kind.
FrameBody& FrameBody::operator=(const FrameBody& other) { return *this = FrameBody(other); }
FrameBody& FrameBody::operator=(FrameBody&&) noexcept = default;
FrameBody::~FrameBody() = default;

bool operator==(const FrameBody& a, const FrameBody& b) {
  return static_cast<const FrameBody::variant&>(a) == static_cast<const FrameBody::variant&>(b);
}

std::string_view FrameBody::kind_name() const { return host_wire::kind_name(kind()); }

std::string FrameBody::debug_text() const {
  std::string out(variant_name(*this));
  const std::string text = write_body(*this);
  auto doc = json::Document::parse(text);
  if (!doc) return out;
  const json::Node& root = doc->node(doc->root());
  json::NodeId key = doc->root() + 1;
  for (uint32_t k = 0; k < root.count; ++k) {
    const json::NodeId value = key + 1;
    if (doc->string(key) == "payload") {
      out += ' ';
      render(*doc, value, out);
    }
    key = doc->node(value).next;
  }
  return out;
}

// Built in place: moving a response through temporaries makes g++ 12
// warn about uninitialised members of the inactive alternative.
FrameBody ok_response() { return FrameBody(std::in_place_type<body::Response>); }

FrameBody error_response(ErrorCode code, std::string message) {
  FrameBody out(std::in_place_type<body::Response>);
  std::get<body::Response>(out).payload.emplace<response::Error>(StructuredError{code, std::move(message)});
  return out;
}

namespace body {

std::optional<std::string> refusal(const RelayPlan& plan) {
  if (!workspace::valid_workspace_id(plan.layer.workspace)) {
    return "invalid value: " + workspace::not_a_workspace_id(plan.layer.workspace);
  }
  return std::nullopt;
}

std::optional<StructuredError> CanvasRemove::invalid() const {
  if (document && !workspace::valid_workspace_id(*document)) {
    return StructuredError{ErrorCode::Internal, "canvas: " + workspace::not_a_workspace_id(*document)};
  }
  return std::nullopt;
}

}  // namespace body
}  // namespace host_wire
