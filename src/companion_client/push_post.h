#pragma once

#include <expected>
#include <string>

#include "platform/http/failure.h"
#include "companion_client/push.h"

// The one POST of a push message.
namespace companion_client::push::detail {

// The answer's status, or why no answer came. Every address the call
// connects to must be public (unless the transport allows local ones): a
// device cannot point the desktop at a service of its own network, not
// even with a name whose answer changes between lookups.
std::expected<long, http::Failure> post(const std::string& endpoint, const std::string& body,
                                        const std::string& authorization, const Transport& transport);

}  // namespace companion_client::push::detail
