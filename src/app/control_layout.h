#pragma once
// Where the main window puts each control of the design form, at 96 dpi, how it draws
// and stretches it, and which control a label's access key focuses: the window's own,
// apart from the form it shows.

#include "params/control_model.h"

namespace corvane {

struct ControlPlace {
    ControlId Id;
    int Left, Top, Width, Height; // pixels at 96 dpi
    bool Bold;
    bool StretchRight;  // grows with the window's width
    bool MoveWithRight; // keeps its distance to the right edge
    // Labels with an access key: the control the key focuses; else Count.
    ControlId FocusTarget = ControlId::Count;
};

const ControlPlace& PlaceOf(ControlId id);

} // namespace corvane
