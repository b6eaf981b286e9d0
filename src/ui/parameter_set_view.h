#pragma once

#include "load_fallback.h"
#include "params/parameter_set.h"

#include <QList>
#include <QString>

class QWidget;

// What Timer->Open and Timer->Save see of the window they serve: the settings as it shows them,
// a way to apply opened ones, the file name in its title and a parent for their dialogs. The
// commands know nothing else of the window, so they are tested against a fake one as well.
class ParameterSetView
{
public:
    virtual ~ParameterSetView() = default;

    // The settings as the window shows them now, for Save: the five sound files, the two entry
    // texts exactly as they stand (checked or not) and the progress mode and position.
    virtual SaveValues shownParameterSet() const = 0;
    // Applies the settings of an opened file (a value without a setting leaves the window's),
    // and returns the slots whose sound file could not be used and fell back to Beep.
    virtual QList<LoadFallback> applyParameterSet(const OpenValues &values) = 0;
    // The name of the parameter file last opened or saved, for the title.
    virtual void showParameterFileName(const QString &fileName) = 0;
    // The window the file dialog and the message boxes belong to.
    virtual QWidget *parameterDialogParent() = 0;
};
