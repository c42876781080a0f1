#pragma once

// The host requests and answers by name, for headers that only declare
// calls taking or giving them (files.h, workspace.h define them).
namespace host_wire::files {
struct Request;
struct Reply;
}  // namespace host_wire::files

namespace host_wire::workspace {
struct Loaded;
}  // namespace host_wire::workspace
