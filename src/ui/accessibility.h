#pragma once

#include <QtGlobal>

class QRadioButton;
class QScrollBar;
class QString;
class frmProgressBar;

// What screen readers read beyond the widgets' own names: the interfaces Qt's accessibility layer
// gets for the controls whose own would say something false or nothing. The progress window
// reads as a window with two parts, the dial (a progress bar whose value is the second within
// the interval) and the bell; an entry pair's spin control reads the number its text box shows,
// not the negated value the scroll bar holds. All of it runs on the interface thread.

// Registers the factory with Qt, once; later calls do nothing. Run before the first window is
// built, so no interface of these widgets is made (and cached) before.
void installAccessibility();

// Marks an entry pair's scroll bar, whose value is the negated number, so that it reads the number.
void markNegatedSpin(QScrollBar *scroll);

// The option button of `slot` and `row`: its description, with the chosen file when it has one.
void describeOptionButton(QRadioButton *button, int slot, int row, const QString &file);

// The second within the interval that the dial shows after `elapsedSec`: 0 before the first
// second, then 1 to intervalSec, the interval's end reading full.
qint32 dialSecond(qint32 elapsedSec, qint32 intervalSec);

// Tells screen readers that the dial moved on: a value change of the window's dial part.
void notifyDialStep(frmProgressBar *window);
