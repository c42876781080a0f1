/*
 * Turns a selection of canvas nodes into an arrangement that stands on its own, and moves
 * arrangements to and from JSON files. Saved positions are relative to the selection's origin, and
 * connections refer to nodes by the ids they had on the canvas. Listing a folder goes through the
 * same read as a single file and drops what fails. The codec at the end puts a stored node and its
 * note text into one JSON object.
 */
#include "model/arrangement.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "bridge_wire/text.h"
#include "model/internal/ascii.h"
#include "store/file_io.h"

namespace model::arrangement {
namespace {

constexpr std::string_view kNoteText = "note_text";
constexpr std::string_view kSuffix = ".json";

}  // namespace

bool is_finite(const ArrangementOrigin& origin) { return std::isfinite(origin.x) && std::isfinite(origin.y); }

void make_finite(ArrangementOrigin& origin) {
  origin.x = internal::finite_or(origin.x, 0.0f);
  origin.y = internal::finite_or(origin.y, 0.0f);
}

Arrangement Arrangement::from_selection(std::string_view name, std::span<const StoredNode> chosen,
                                        std::span<const workspace::StoredConnection> connections,
                                        const std::function<std::optional<std::string>(NodeId)>& note_text_of) {
  Arrangement out;
  out.name = std::string(bridge_wire::text::trim(name));
  if (!chosen.empty()) {
    // Starts from a real node, since starting from 0,0 would leave the origin there for nodes that
    // all have positive positions. Nodes at (100, 50) and (40, 80) give the origin (40, 50) and
    // are saved at (60, 0) and (0, 30), so no node need lie on the origin itself.
    out.origin = {chosen.front().x, chosen.front().y};
    for (const StoredNode& n : chosen) {
      out.origin.x = std::min(out.origin.x, n.x);
      out.origin.y = std::min(out.origin.y, n.y);
    }
  }
  std::unordered_set<NodeId> ids;
  for (const StoredNode& n : chosen) {
    ids.insert(n.id);
    ArrangementNode saved{n, std::nullopt};
    saved.node.x -= out.origin.x;
    saved.node.y -= out.origin.y;
    // Only the copy is stripped; the chosen nodes stay as they are.
    saved.node.note_path.reset();
    saved.node.note_top_line.reset();  // where one canvas read it, not what it is
    saved.node.agent_session.reset();
    saved.node.prompt_draft.reset();
    // An empty callback is allowed and leaves the note without text.
    if (n.kind == NodeKind::MarkdownNote && note_text_of) saved.note_text = note_text_of(n.id);
    out.nodes.push_back(std::move(saved));
  }
  // Has to follow the loop above, which gathers the ids. A connection with one end outside the
  // selection would point at a node the arrangement does not hold.
  for (const workspace::StoredConnection& c : connections) {
    if (ids.contains(c.source) && ids.contains(c.target)) out.connections.push_back({c.source, c.target, c.kind});
  }
  return out;
}

std::string write_pretty(const Arrangement& arrangement) { return json::write_pretty(arrangement); }

std::string write_compact(const Arrangement& arrangement) { return json::write(arrangement); }

std::expected<Arrangement, json::Error> read(std::string_view text) { return json::read<Arrangement>(text); }

// The count includes nodes that were already marked; nodes without a risk keep whatever flag they
// came with.
size_t mark_foreign(Arrangement& arrangement) {
  size_t marked = 0;
  for (ArrangementNode& saved : arrangement.nodes) {
    if (!node::carries_launch_risk(saved.node)) continue;
    saved.node.confirm_launch = true;
    ++marked;
  }
  return marked;
}

std::expected<std::filesystem::path, Error> file_in(const std::filesystem::path& folder, std::string_view id) {
  // "plan" gives plan.json in the folder, while "../plan" and "plan.json" are both refused.
  // Whether the file exists is not looked at.
  if (id.empty() || id.find_first_of("/\\.") != std::string_view::npos) {
    return std::unexpected(Error(Error::Kind::NoSuchArrangement));
  }
  return folder / fmt::format("{}{}", id, kSuffix);
}

std::vector<Listed> list_folder(const std::filesystem::path& folder) {
  std::vector<Listed> out;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // Errors go to `ec` instead of being thrown: a missing folder gives an empty list, and a failure
  // midway keeps the entries found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    files.push_back(it->path());
  }
  // Directory order is the file system's; sort by name so the stable sort
  // below gives one answer on every machine.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    if (!name.ends_with(kSuffix)) continue;
    auto text = store::read_file(file);
    // Two layers to pass: the read may have failed, or it may have given no content.
    if (!text || !*text) continue;
    auto arrangement = read(**text);
    if (!arrangement || arrangement->schema_version >= 2 || arrangement->nodes.empty()) continue;
    out.push_back(Listed{name.substr(0, name.size() - kSuffix.size()), std::move(*arrangement)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
    return internal::ascii_lower(a.arrangement.name) < internal::ascii_lower(b.arrangement.name);
  });
  return out;
}

}  // namespace model::arrangement

void json::Codec<model::arrangement::ArrangementNode>::read(Reader& r, NodeId id, T& out) {
  // The node's own keys are read by its rules, which skip note_text like any
  // key they do not know; note_text is then looked up on its own.
  Codec<model::node::StoredNode>::read(r, id, out.node);
  const Node& object = r.node(id);
  bool seen = false;
  // Here NodeId is a position in the parsed document, not a canvas node's id. A key is followed by
  // its value, and the value's `next` leads past anything nested in it: for an object at 10 the
  // first key is 11 and its value 12, and if that value's `next` is 16, the second key is 16.
  NodeId key = id + 1;
  for (uint32_t k = 0; k < object.count; ++k) {
    const NodeId value = key + 1;
    if (r.text(key) == model::arrangement::kNoteText) {
      // The check is made here because the node's own rules pass over this key and would not
      // notice it twice.
      if (seen) r.fail(key, fmt::format("duplicate field `{}`", model::arrangement::kNoteText));
      seen = true;
      Codec<std::optional<std::string>>::read(r, value, out.note_text);
    }
    key = r.node(value).next;
  }
}

void json::Codec<model::arrangement::ArrangementNode>::write(Writer& w, const T& value) {
  w.begin_object();
  // Adds the node's members to the object already open, so that note_text lands beside them and
  // not around them.
  Codec<model::node::StoredNode>::write_fields(w, value.node);
  w.key(model::arrangement::kNoteText);
  Codec<std::optional<std::string>>::write(w, value.note_text);
  w.end_object();
}
