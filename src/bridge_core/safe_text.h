#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text that crosses from one agent into another's terminal, and addresses
// agents hand to portals.
namespace bridge_core::safe_text {

// What the bridge types into a terminal: the text without C0 and C1 control
// characters (U+0000-001F but tab and line feed, U+007F-009F) and without
// bytes that are not UTF-8 (a lone 0x9B is CSI to an 8-bit terminal). A
// task, result or notice written by another agent can then neither move the
// recipient's cursor, nor end a bracketed paste early, nor press Enter more
// often than the bridge does itself.
std::string for_terminal(std::string_view text);

// Whether a portal may open the address: http:// or https:// (in these
// lower-case letters) or exactly about:blank, after trimming white space, at
// most 8 KiB and without control characters; the same rule as for opening
// an address in the user's browser, so an agent cannot point a page at the
// host's files.
bool portal_address_ok(std::string_view address);
inline constexpr std::string_view kPortalAddressRefusal =
    "portals open only http:// or https:// addresses, or about:blank";

}  // namespace bridge_core::safe_text
