// The palette's value scale on screen: the scale's two end values as numbers and a column of
// points in the colour ramp's colours. The palette keeps the scale and draws it through the
// drawer that the shell's start-up installs (set_colr_scale_drawer). Main thread only, with
// the GL context current.
#pragma once

#include <vector>

#include "runtime/shell_records.h"

// The maximum at (x + 4, y + 996) and the minimum at (x + 4, y - 4) in the regular font,
// palette entry 0, 5 digits with the given decimals; then every point 4 pixels wide in its own
// colour, untextured and blended. Positions are screen units from the current screen's origin.
void OGL_plot_value_scale(float x, float y, float minimum, float maximum, int decimals,
                          const std::vector<colr_class::scale_point>& points);
