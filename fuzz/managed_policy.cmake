korvale_fuzz_target(managed_policy SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_managed_policy.cpp DEPS entitlement)
