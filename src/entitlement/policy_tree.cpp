/*
 * Fills an OrgPolicy from a parsed tree, under the same json::Describe record as text.
 */
#include "entitlement/policy_tree.h"

namespace entitlement {

std::expected<OrgPolicy, json::Error> policy_from_tree(const json::Tree& value) {
  return json::from_tree<OrgPolicy>(value);
}

}  // namespace entitlement
