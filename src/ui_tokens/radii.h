// Corner radii and stroke widths, published once per process.
#pragma once

namespace ui_tokens {

struct Radii {
  float xs = 4, sm = 6, md = 8, lg = 12, xl = 16;
  float frame = 12, card = 10, menu = 10, modal = 14, input = 8;
  float pill = 999, chip = 999;  // any control ends in half-circles
  float stroke_hairline = 1, stroke_wire_active = 1.5f;
  friend bool operator==(const Radii&, const Radii&) = default;
};

// The radii in use: what publish_radii() stored, or the defaults if
// something asked first (which then fixes them for the run).
const Radii& radii();

// Fills the process-wide cell once; false (and nothing changes) when it was
// already filled, by an earlier publish or by a read.
bool publish_radii(const Radii& r);

}  // namespace ui_tokens
