#include "state.h"

namespace model_standin {
void add_gemini_routes(Server::State&) {}
}  // namespace model_standin
