// What nearly every test source parses: GoogleTest and GoogleMock, the JSON
// library and the standard headers tests use most. Compiled once per build
// and shared by the test programs (cmake/TestHeaders.cmake).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
