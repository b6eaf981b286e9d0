#pragma once

class QLineEdit;

// Makes a line edit on a parent filled with one plain colour paint itself opaque. The parent's
// colour and the field's frame come from a picture drawn once and kept while the field's size,
// state and colours stay the same, so a new text repaints the field alone: that picture and the
// text on it. Without it every change of the text repaints the parent's background and every
// sibling whose rectangle the field's touches, and draws the frame anew, each time the same.
// Only for a field over which nothing but the parent's plain colour would show (a sibling's
// rectangle may reach under it, not what the sibling draws). Where a style sheet is in use, or
// the application's style cannot be made anew, the field paints as every other one does.
void paintOpaqueOnPlainParent(QLineEdit *field);
