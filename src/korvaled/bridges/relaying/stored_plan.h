#pragma once

#include <string_view>

#include "host_wire/relay.h"

namespace korvaled::bridges {

// A stored machine without "unattended" was planned before the user could
// choose: it is not relayed while no desktop is open. `stored` is the plan
// file's text, `plan` what it read as; text that is not such an object
// changes nothing.
void unattended_only_when_given(std::string_view stored, host_wire::relay::RelayPlan& plan);

}  // namespace korvaled::bridges
