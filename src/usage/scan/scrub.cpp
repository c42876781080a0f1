/*
 * Rewrites the free words of restored usage state in place, putting each one that is present
 * through its own word rule.
 */
#include "usage/scan/scrub.h"

#include "usage/words/words.h"

namespace usage::scan {

namespace {

template <typename Rule>
void apply(std::optional<std::string>& word, Rule rule) {
  // An absent word stays absent; the rule's result replaces a present one.
  if (word) word = rule(*word);
}

}  // namespace

void scrub_detail(CallDetail& detail) {
  apply(detail.agent_version, words::version);
  apply(detail.stop_reason, words::stop_reason);
  apply(detail.speed, words::speed);
  apply(detail.service_tier, words::service_tier);
  apply(detail.inference_geo, words::region);
}

void scrub_codex(codex::CodexParser& parser) {
  apply(parser.version, words::version);
  apply(parser.service_tier, words::service_tier);
  for (codex::RecentCall& call : parser.recent) scrub_detail(call.sample.detail);
}

}  // namespace usage::scan
