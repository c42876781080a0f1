#pragma once

#include <string_view>

#include "attention/tracker.h"

// How the terminals name the attention kinds they are asked for: the kind of
// program a terminal runs, as the attention tracker reads it (an agent read
// from its screen, an agent that reports through hook events, or a plain
// shell).
namespace korvaled::terminals {

using AttentionKind = ::attention::Kind;

// The transcript name of a kind: "agent", "agent_hooks", "shell".
std::string_view kind_name(AttentionKind kind);

}  // namespace korvaled::terminals
