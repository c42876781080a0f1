/*
 * Passes organisation views between JSON and plain structs, leaving the reading and writing rules
 * to each type's json::Describe.
 */
#include "entitlement/org_view.h"

#include "platform/json/json.h"

namespace entitlement::org {

std::string_view role_name(OrgRole role) {
  switch (role) {
    case OrgRole::Owner: return "owner";
    case OrgRole::Admin: return "admin";
    case OrgRole::Member: return "member";
  }
  // Reached only by a value outside the enumerators, since each case returns; with no default
  // label, compilers can warn when a new role is not handled.
  return "member";
}

std::expected<OrgView, json::Error> read_view(std::string_view text) { return json::read<OrgView>(text); }

std::expected<OrgView, json::Error> view_from_tree(const json::Tree& value) { return json::from_tree<OrgView>(value); }

std::string write_view(const OrgView& view) { return json::write_pretty(view); }

std::expected<std::vector<Invitation>, json::Error> invitations_from_tree(const json::Tree& value) {
  return json::from_tree<std::vector<Invitation>>(value);
}

std::expected<SharedDoc, json::Error> shared_doc_from_tree(const json::Tree& value) {
  return json::from_tree<SharedDoc>(value);
}

}  // namespace entitlement::org
