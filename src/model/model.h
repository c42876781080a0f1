#pragma once

// The canvas data the desktop keeps on disk.
//
//   #include "model/model.h"
//
//   // A canvas document: load (migrating, backing up, moving aside what
//   // does not read), change, save through the document writer.
//   auto path = state_root.workspace_document("w1", "main").value();
//   auto loaded = model::workspace::load(path);          // store::versioned
//   model::WorkspaceDocument doc = loaded && *loaded ? (*loaded)->document
//       : model::WorkspaceDocument::make({"w1", "Web", "/home/me/web"});
//   if (loaded && *loaded && (*loaded)->newer) { /* read-only: never save */ }
//
//   model::StoredNode term{.id = doc.allocate_node_id(), .kind = model::NodeKind::Terminal,
//                          .title = "Agent", .x = 40, .y = 40, .width = 640, .height = 400};
//   term.agent_preset = model::node::preset::ClaudeCode{};
//   doc.nodes.push_back(term);
//   for (const model::ValidationError& e : model::validate::validate_document(doc))
//     if (e.about_machines()) show(e.text());
//   writer.schedule(path, model::workspace::file_bytes(doc));
//
//   // The sidebar registry and arrangements.
//   auto registry = model::registry::RegistryFile::load(state_root.dir);
//   registry.save(writer);                                // no-op while read-only
//   auto mine = model::arrangement::list_folder(state_root.dir / "arrangements");
//
// What each header holds:
//   ids.h                NodeId, WorkspaceId, CanvasId, peer ids, reading order
//   node_kinds.h         NodeKind, NoteStyle, PortalProfile, PortalDevice, StoredPoint
//   agent.h              AgentPreset, AgentLaunch, AgentSession, PromptDraft
//   node.h               StoredNode, the one record of every node kind
//   machines.h           RemoteBinding, HostBinding, SshConnectionReference
//   connections.h        StoredConnection, StoredGroup, ConnectionKind
//   views.h              StoredViewport, SavedViews and their edits
//   workspace_document.h WorkspaceDocument: file and value forms, load
//   validate.h           validate_document, is_valid_host_key, ValidationError
//   queries.h            the canvas view's and launcher's node and preset queries
//   registry.h           the sidebar registry records, walks and migration
//   registry_file.h      loading and saving the registry for a run
//   arrangement.h        arrangement files and the library's listing
//
// Every document reader is strict on values and lenient on keys: an unknown
// key is skipped (and gone after the next save), a wrong type fails the whole
// document. No writer ever writes a number that is not finite.

#include "model/arrangement.h"
#include "model/ids.h"
#include "model/node.h"
#include "model/queries.h"
#include "model/registry.h"
#include "model/registry_file.h"
#include "model/validate.h"
#include "model/workspace_document.h"
