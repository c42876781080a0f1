/*
 * Gives PendingAction its defaulted copies, moves and destructor out of line; the noexcept
 * conditions on the moves must stay the same as in the header's declarations.
 */
#include "korvale-desktop/canvas/pending/pending.h"

namespace korvale_desktop::canvas {

PendingAction::PendingAction(const PendingAction&) = default;
PendingAction::PendingAction(PendingAction&&) noexcept(std::is_nothrow_move_constructible_v<variant>) = default;
PendingAction& PendingAction::operator=(const PendingAction&) = default;
PendingAction& PendingAction::operator=(PendingAction&&) noexcept(std::is_nothrow_move_assignable_v<variant>) = default;
PendingAction::~PendingAction() = default;

}  // namespace korvale_desktop::canvas
