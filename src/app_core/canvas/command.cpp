/*
 * Generates AppCommand's copy, move and destruction code once. The noexcept clauses must repeat
 * those of the header, or the definitions do not compile.
 */
#include "app_core/canvas/command.h"

namespace app_core {

AppCommand::AppCommand(const AppCommand&) = default;
AppCommand::AppCommand(AppCommand&&) noexcept(std::is_nothrow_move_constructible_v<variant>) = default;
AppCommand& AppCommand::operator=(const AppCommand&) = default;
AppCommand& AppCommand::operator=(AppCommand&&) noexcept(std::is_nothrow_move_assignable_v<variant>) = default;
AppCommand::~AppCommand() = default;

}  // namespace app_core
