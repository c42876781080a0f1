// Timed animations and springs, keyed by name in a window.
#pragma once

#include <cmath>
#include <functional>

#include "platform/gui/clock.h"

namespace gui {

using Easing = float (*)(float);

inline float linear(float t) { return t; }
// 1 - (1 - t)^5
inline float ease_out_quint(float t) { return 1 - std::pow(1 - t, 5.f); }
inline float ease_in_out(float t) { return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2; }

struct Animation {
  Duration duration = std::chrono::milliseconds(180);
  Easing easing = ease_out_quint;
};

struct SpringParams {
  double stiffness = 3061.7776;
  double damping = 110.66667;
  double mass = 1;
  double rest = 0.001;
};

}  // namespace gui
