#pragma once

#include "platform/sys/atomic_file.h"

// The store writes whole files through the platform's atomic writer.
namespace store::atomic {
using sys::kPrivateMode;
using sys::write_atomic;
using sys::write_private;
}  // namespace store::atomic

namespace store {
using sys::write_atomic;
using sys::write_private;
}  // namespace store
