#pragma once

#include <string>
#include <string_view>

// Which question a screen draws, so that a question drawn anew is told from
// the same one redrawn in place. A program that asks again after a time-out,
// over other words under the same question, or lower down after more output
// draws other rows, or the same rows elsewhere; a program that repaints its
// dialog draws the very rows it drew. The options and what is below them are
// left out: moving the cursor, or scrolling a list a small terminal cuts,
// draws the same question.
//
//   if (question_drawing(screen_now) != status.drawing) refuse("the question changed");
namespace attention {

// A short digest of the rows above the choices of the question at the
// bottom of the screen (the whole screen when it draws no choices), and of
// where those choices begin. The host and the desktop read the same
// terminal's screen with the same model, so they give the same digest.
std::string question_drawing(std::string_view screen);

}  // namespace attention
