#pragma once

#include "platform/sys/error.h"

// The store's file operations fail with the platform's one error value of
// system calls.
namespace store {
using IoError = sys::Error;
}  // namespace store
