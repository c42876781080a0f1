#pragma once

#include <netinet/in.h>

#include <functional>
#include <optional>
#include <string>

// The loopback address 127.a.b.c on which this start of the service serves
// its bridges over TCP, drawn anew at every start so that an agent of an
// earlier start cannot reach a bridge of this one by an old address.
namespace korvaled::bridges::bridge_address {

inline constexpr int kTries = 8;

// Whether a drawn address may be used: not one the system gives a meaning.
bool excluded(in_addr address);

// Draws, tries to bind with port 0, keeps the first that binds. Nothing
// (with a warning) when none does within 8 tries or the binding fails for
// another reason than the address being in use.
std::optional<in_addr> for_this_start();

// Dotted decimal.
std::string text(in_addr address);
// A complete dotted-quad IPv4 address of at most 15 bytes, nothing else.
std::optional<in_addr> parse(std::string_view text);

}  // namespace korvaled::bridges::bridge_address
