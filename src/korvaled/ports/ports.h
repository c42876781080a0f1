#pragma once

// What the service core asks of the components that plug into it: the
// bridges, the attention hub's stream side, usage statistics, host-kept
// canvas copies, the portal hub and the askpass offers. A component that is
// not there is a null pointer in the Daemon; requests that need it are
// answered as kinds the host does not serve.
#include "korvaled/ports/attention.h"
#include "korvaled/ports/bridges.h"
#include "korvaled/ports/host_services.h"
#include "korvaled/ports/port_result.h"
#include "korvaled/ports/usage_stats.h"
