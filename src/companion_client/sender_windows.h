#pragma once

#include <cstddef>

// How many devices' clocks the desktop follows by the name they give
// themselves (SenderClocks, korvale-desktop/cloud/companion/shown.h), the one
// use of sender names left: the replay window is the pairing's alone
// (seal::Replay). This header goes when that table does.
namespace companion_client::seal {

inline constexpr size_t kMaxSenders = 8;

}  // namespace companion_client::seal
