/*
 * Holds the per-thread flag behind BufferedRead; each guard restores the value it found, so an
 * inner guard's end leaves an outer one in force.
 */
#include "bridge_wire/json_shapes.h"

namespace bridge_wire::wire {
namespace {
thread_local bool buffered = false;
}  // namespace

BufferedRead::BufferedRead() : saved_(buffered) { buffered = true; }
BufferedRead::~BufferedRead() { buffered = saved_; }
bool BufferedRead::active() { return buffered; }

}  // namespace bridge_wire::wire
