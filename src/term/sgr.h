#pragma once

#include <string>

#include "term/cell.h"
#include "term/parser.h"

namespace term {

// Select Graphic Rendition ("CSI ... m"): sets the colours and attributes
// of the pen from the sequence's parameters, in either form of extended
// colours ("38;5;n", "38;2;r;g;b", "38:5:n", "38:2::r:g:b", "38:2:r:g:b").
// Underline styles ("4:3") count as underline; underline colours (58) and
// other unknown attributes are read past and ignored. Only the pen's
// rendition flags change, never protection or the link.
void apply_sgr(const Sequence& seq, Cell& pen);

// The parameters that select the pen's rendition again, as a DECRQSS
// answer reports them ("1;38;5;196"); empty for the default rendition.
std::string sgr_parameters(const Cell& pen);

}  // namespace term
