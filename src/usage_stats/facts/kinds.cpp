/*
 * Reads and writes a model's counts as a two-element array, where position rather than a field
 * name tells the parts apart.
 */
#include "usage_stats/facts/kinds.h"

void json::Codec<usage_stats::facts::ModelCounts>::read(json::Reader& r, json::NodeId id,
                                                        usage_stats::facts::ModelCounts& out) {
  const json::Node& n = r.node(id);
  if (n.kind != json::Kind::Array) r.invalid_type(id, expecting());
  // The steps below take the first child and its next sibling without checking that they exist, so
  // the length is settled here.
  if (n.count != 2) r.fail(id, "invalid length " + std::to_string(n.count) + ", expected a model name and its counts");
  const json::NodeId model = r.doc().first_child(id);
  json::Codec<std::string>::read(r, model, out.model);
  json::Codec<usage_stats::facts::Counts>::read(r, r.node(model).next, out.counts);
}

void json::Codec<usage_stats::facts::ModelCounts>::write(json::Writer& w, const usage_stats::facts::ModelCounts& v) {
  w.begin_array();
  w.string(v.model);
  json::Codec<usage_stats::facts::Counts>::write(w, v.counts);
  w.end_array();
}
