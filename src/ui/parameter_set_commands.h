#pragma once

#include "params/section_store.h"

#include <QString>

class FileDialog;
class MessageBoxes;
class ParameterSetView;

// Timer->Open and Timer->Save: the parameter set of the window (the five cue sounds, the lead
// time, the interval, the progress mode and the progress window's position) to and from a
// parameter file, through the one store iniData. A command that fails changes nothing and says
// why in a warning; a cancelled dialog ends a command without a word.
class ParameterSetCommands
{
public:
    ParameterSetCommands(ParameterSetView &view, SectionStore &iniData, FileDialog &fileDialog,
                         MessageBoxes &messageBoxes);

    // Asks for a parameter file and opens it.
    void Open();
    // Open from the chosen file on: reads the file into a fresh store, and only when that
    // succeeds replaces iniData and applies the settings to the window.
    void openFile(const QString &path);
    // Puts the settings into iniData, asks for a file name and writes the store out.
    void Save();

private:
    QString startFolder() const;
    void opened(const QString &path); // the title and the next dialog's folder
    void warn(const QString &text);

    ParameterSetView &view_;
    SectionStore &iniData_;
    FileDialog &fileDialog_;
    MessageBoxes &messageBoxes_;
    QString lastFolder_; // of the last file opened or saved in this run
};
