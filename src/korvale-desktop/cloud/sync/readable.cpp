#include "korvale-desktop/cloud/sync/readable.h"

#include "agents/accounts/accounts_doc.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "model/arrangement.h"
#include "settings_sync/documents.h"

namespace korvale_desktop::cloud::sync {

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

}  // namespace korvale_desktop::cloud::sync
