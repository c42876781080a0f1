#pragma once

#include <expected>

#include "entitlement/org_policy.h"
#include "platform/json/tree.h"

// The policy read from JSON that was parsed already (a service answer, or
// the "policy" member of a larger value). The parser kept only the last of
// a repeated key, so a repeat is not refused here as it is from text.
namespace entitlement {

std::expected<OrgPolicy, json::Error> policy_from_tree(const json::Tree& value);

}  // namespace entitlement
