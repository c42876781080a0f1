#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

// The refusals of the sidebar registry's operations and of the remote
// address parsers; each has one text the sidebar shows as it stands.
namespace app_core::registry_ops {

enum class RegistryOpError : uint8_t {
  EmptyName,
  NameTooLong,
  Missing,
  OtherWorkspace,
  BadRemote,
  RemoteCanvasMachines,
};

std::string_view text(RegistryOpError error);

}  // namespace app_core::registry_ops

template <>
struct fmt::formatter<app_core::registry_ops::RegistryOpError> : fmt::formatter<std::string_view> {
  auto format(app_core::registry_ops::RegistryOpError error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(app_core::registry_ops::text(error), ctx);
  }
};
