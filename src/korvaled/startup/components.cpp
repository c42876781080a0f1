#include "korvaled/startup/components.h"

namespace korvaled::startup {

// Bridges, the hook listener, attention streams, usage statistics,
// host-kept canvases, portals, askpass offers and the relayer are built
// separately; each fills its slot here when it is.
Components available() { return Components{}; }

}  // namespace korvaled::startup
