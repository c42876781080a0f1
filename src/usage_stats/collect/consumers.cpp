/*
 * Turns the Consumers document into JSON text and back, following the Describe records in the
 * header.
 */
#include "usage_stats/collect/consumers.h"

namespace usage_stats::collect {

std::string encode_consumers(const Consumers& doc) { return json::write_pretty(doc); }

std::expected<Consumers, json::Error> decode_consumers(std::string_view text) { return json::read<Consumers>(text); }

}  // namespace usage_stats::collect
