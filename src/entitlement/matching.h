#pragma once

#include <string>
#include <string_view>
#include <vector>

// How one entry of a policy's lists matches what a check asks about.
namespace entitlement {

// Byte for byte: "Codex" does not allow "codex".
bool preset_listed(const std::vector<std::string>& list, std::string_view preset);

// Equal ignoring ASCII letter case only; nothing trimmed, no patterns.
bool model_listed(const std::vector<std::string>& list, std::string_view model);

// Entry and host trimmed of white space and ASCII-lower-cased; an entry
// "*.example.com" matches every host below example.com at any depth, but
// not example.com itself; any other entry must equal the host.
bool host_listed(const std::vector<std::string>& list, std::string_view host);

}  // namespace entitlement
