#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/testing/scripted_host.h"

// What the census reads in tests and benchmarks: canvases by id with their
// names and documents, and a scripted host that lists terminals.
namespace korvale_desktop::testing {

struct CanvasMap : crew::census::Canvases {
  std::map<std::string, std::string, std::less<>> names;
  std::map<std::string, model::WorkspaceDocument, std::less<>> documents;
  std::map<std::string, std::string, std::less<>> layers;  // by canvas id with its "@layer"
  std::optional<std::string> name(std::string_view canvas) const override {
    auto it = names.find(canvas);
    return it == names.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<model::WorkspaceDocument> document(std::string_view canvas) const override {
    auto it = documents.find(canvas);
    return it == documents.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> layer_name(std::string_view canvas) const override {
    auto it = layers.find(canvas);
    return it == layers.end() ? std::nullopt : std::optional(it->second);
  }
};

// The host lists what `terminals` holds at the time of asking.
inline void lists(ScriptedHost& host, std::shared_ptr<std::vector<host_wire::terminal::TerminalInfo>> terminals) {
  host.on([terminals](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<host_wire::terminal::op::List>(request)) return std::nullopt;
    return host_wire::body::TerminalOperationResult{host_wire::terminal::result::Terminals{*terminals}};
  });
}

}  // namespace korvale_desktop::testing
