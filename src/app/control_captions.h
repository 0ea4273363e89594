#pragma once
// What the main window writes on the controls of the design form: the captions of its
// labels, check boxes and buttons and the items of its drop-down lists. The window's own;
// the form knows only the field texts and the labels its validation pass writes.

#include <array>

#include "params/control_model.h"

namespace corvane {

// The caption of a label, check box or button; "&" marks the access key. nullptr for the
// controls whose text is the form's: edits, lists and the labels the pass writes.
const char* CaptionOf(ControlId id);

// The items of a drop-down list, in order (as many as Info(id).ItemCount); else nullptrs.
const std::array<const char*, 2>& ItemsOf(ControlId id);

} // namespace corvane
