#pragma once

// The derivation's in-memory picture of the stored facts. Every write that
// changes stored facts drops it, so that the next derivation rebuilds it;
// the derivation fills it in.
namespace usage_db {

struct Cached {};

}  // namespace usage_db
