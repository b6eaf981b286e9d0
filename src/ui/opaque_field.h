#pragma once

class QLineEdit;

// Makes a line edit that lies on a parent filled with one plain colour paint itself opaque: the
// parent's colour and the field's frame come from a picture drawn once and kept while the field's
// size, state and colours stay the same, so a new text repaints only the field, from that picture
// and the text on it. Without it every change of the text repaints the parent's background and
// every sibling the field's rectangle touches beneath it, and draws the frame anew, each time the
// same. The field owns what it is given. Only for a field that nothing shows through but the
// parent's plain background.
void paintOpaqueOnPlainParent(QLineEdit *field);
