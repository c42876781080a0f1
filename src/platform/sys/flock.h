#pragma once

#include "platform/sys/fd.h"

namespace sys {

enum class FlockResult {
  Held,    // we hold the exclusive lock now
  Locked,  // somebody else holds a lock on the file
};

// flock(LOCK_EX | LOCK_NB). The lock belongs to the open file description:
// it lasts until every descriptor sharing it (dups, children that inherited
// it) is closed.
Result<FlockResult> try_flock_exclusive(int fd);

// flock(LOCK_EX): waits as long as somebody else holds a lock on the file.
// Two descriptors opened separately on one file exclude each other even in
// one process, so this also serialises threads.
Result<void> flock_exclusive(int fd);

}  // namespace sys
