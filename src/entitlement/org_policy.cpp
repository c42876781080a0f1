/*
 * Reads a policy from text under the rules of its json::Describe record.
 */
#include "entitlement/org_policy.h"

namespace entitlement {

std::expected<OrgPolicy, json::Error> read_policy(std::string_view text) { return json::read<OrgPolicy>(text); }

}  // namespace entitlement
