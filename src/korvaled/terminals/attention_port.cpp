/*
 * Takes the kind names from the attention transcript code, keeping both identical.
 */
#include "korvaled/terminals/attention_port.h"

#include "attention/transcript.h"

namespace korvaled::terminals {

std::string_view kind_name(AttentionKind kind) { return ::attention::transcript::kind_name(kind); }

}  // namespace korvaled::terminals
