#include "korvaled/startup/components.h"

namespace korvaled::startup {

// The components this build links: bridges, the hook listener, attention
// streams, usage statistics, host-kept canvases, portals, askpass offers and
// the relayer each fill their slot here.
Components available() { return Components{}; }

}  // namespace korvaled::startup
