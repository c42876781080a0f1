// Any bytes as a spool line and as a fact envelope. Nothing may crash; a
// line that reads agrees with the quick number reader; an envelope that
// reads encodes to text that reads back to the same fact and encodes the
// same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usage_stats/facts/fact.h"
#include "usage_stats/spool/line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto line = usage_stats::spool::Line::read(text);
  const auto seq = usage_stats::spool::seq_of(text);
  if (line && (!seq || *seq != line->seq)) std::abort();
  if (line) (void)line->fact();

  if (auto envelope = usage_stats::facts::Envelope::decode(text)) {
    const std::string written = envelope->encode();
    auto again = usage_stats::facts::Envelope::decode(written);
    if (!again || !(again->fact == envelope->fact) || again->encode() != written) std::abort();
    (void)envelope->fact.key();
    (void)envelope->fact.at_ms();
    const std::string spooled = usage_stats::facts::encode_line(7, *envelope);
    auto back = usage_stats::spool::Line::read(std::string_view(spooled).substr(0, spooled.size() - 1));
    if (!back || back->seq != 7 || back->fact_text.text != written) std::abort();
  }
  return 0;
}
