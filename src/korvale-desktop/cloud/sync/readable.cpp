#include "korvale-desktop/cloud/sync/readable.h"

#include <set>
#include <string>

#include "agents/accounts/accounts_doc.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "model/arrangement.h"
#include "platform/json/document.h"
#include "platform/json/json.h"
#include "settings_sync/documents.h"

namespace korvale_desktop::cloud::sync {
namespace {

// The names the caps object gives, each once: a name given twice is one
// entry, its last value read.
std::size_t cap_names(std::string_view bytes) {
  auto doc = json::Document::parse(bytes);
  if (!doc) return 0;
  std::set<std::string> names;
  json::NodeId key = doc->first_child(doc->root());
  for (uint32_t i = 0; i < doc->node(doc->root()).count; ++i) {
    names.insert(doc->string(key));
    key = doc->node(doc->node(key).next).next;
  }
  return names.size();
}

}  // namespace

bool readable(std::string_view name, std::string_view bytes) {
  if (name == "agent-accounts") return agents::accounts::AccountsDoc::parse(bytes).has_value();
  if (name == "agent-caps") return crew::caps::parse(bytes).has_value();
  if (name == "agent-roles") return agents::roles::parse(bytes).has_value();
  if (name.starts_with(settings_sync::kArrangementPrefix)) {
    return model::arrangement::read(bytes).has_value() && !newer_build(name, bytes);
  }
  // A document this build has no file for is never written.
  return true;
}

bool newer_build(std::string_view name, std::string_view bytes) {
  if (!name.starts_with(settings_sync::kArrangementPrefix)) return false;
  const auto arrangement = model::arrangement::read(bytes);
  return arrangement && arrangement->schema_version > model::arrangement::Arrangement::kVersion;
}

std::optional<std::size_t> dropped_entries(std::string_view name, std::string_view bytes) {
  if (!readable(name, bytes)) return std::nullopt;
  if (name == "agent-accounts") {
    const auto kept = agents::accounts::AccountsDoc::parse(bytes)->accounts.size();
    return *agents::accounts::AccountsDoc::stored_count(bytes) - kept;
  }
  if (name == "agent-caps") return cap_names(bytes) - crew::caps::parse(bytes)->size();
  if (name == "agent-roles") {
    // The roles as they stand, before the rules set any aside. One set
    // aside (named like a built-in, say) is not dropped: the roles file
    // keeps it as it was read.
    const auto stored = json::read<agents::roles::RolesDoc>(bytes);
    const auto parsed = agents::roles::parse(bytes);
    return stored->roles.size() - parsed->roles.size() - parsed->refused.size();
  }
  // An arrangement reads whole or not at all.
  return 0;
}

}  // namespace korvale_desktop::cloud::sync
