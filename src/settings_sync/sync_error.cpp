#include "settings_sync/sync_error.h"

#include <fmt/format.h>

namespace account::sync {
namespace {

template <typename... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string SyncError::to_string() const {
  return std::visit(Overload{
                        [](const Account& a) { return a.error.message(); },
                        [](const CodeMismatch& m) {
                          return fmt::format(
                              "this computer's sync code does not match your other computers' ({} could not be opened)",
                              m.name);
                        },
                        [](const Local& l) { return l.message; },
                    },
                    kind_);
}

}  // namespace account::sync
