/*
 * Gets a record's time by visiting its variant with one overload per payload type; a new payload
 * type needs its own overload here before the visit compiles.
 */
#include "usage/sample/record.h"

namespace usage {

int64_t Record::at_ms() const {
  struct Time {
    int64_t operator()(const Sample& s) const { return s.at_ms; }
    int64_t operator()(const SessionCost& c) const { return c.end_ms; }
    int64_t operator()(const RateLimit& r) const { return r.at_ms; }
    int64_t operator()(const Compaction& c) const { return c.at_ms; }
    int64_t operator()(const VendorTotal& v) const { return v.at_ms; }
    int64_t operator()(const Uncounted& u) const { return u.at_ms; }
  };
  return std::visit(Time{}, value);
}

}  // namespace usage
