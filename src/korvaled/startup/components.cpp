#include "korvaled/startup/components.h"

#include "korvaled/attention/attention_service.h"

namespace korvaled::startup {

// The components this build links: bridges, the hook listener, attention
// streams, usage statistics, host-kept canvases, portals, askpass offers and
// the relayer each fill their slot here.
Components available() {
  Components c;
  c.attention = attention::over_registry;
  return c;
}

}  // namespace korvaled::startup
