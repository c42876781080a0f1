#pragma once

#include <string>

// Pictures for portal tests: a JPEG of one colour, as a browser would send a
// frame of a blank page.
namespace korvale_desktop::testing {

std::string jpeg_of_colour(int width, int height, unsigned char r, unsigned char g, unsigned char b);

}  // namespace korvale_desktop::testing
