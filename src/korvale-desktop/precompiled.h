// What nearly every desktop source parses: the canvas document, its
// commands, its session and the controller. Parsed once per target
// (the build's precompiled header), not once per source.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "model/workspace_document.h"
