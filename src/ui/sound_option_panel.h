#pragma once

#include "load_fallback.h"
#include "sound/cue_table.h"

#include <QGroupBox>
#include <QList>
#include <array>

class EntryPair;
class FileDialog;
class MessageBoxes;
class QRadioButton;
class SoundDevices;

// True unless the file does not exist. Opens nothing (a named pipe would block for ever): a path
// that is missing, also through a missing folder, or that is no regular file counts as absent;
// any other failure to look (no right to read the folder) counts as present.
bool ExistFile(const QString &fname);

// The warning for a sound file the gate refused, chosen in the panel or named by a parameter file.
namespace SoundFileTexts {
inline const QString refusedTitle = QStringLiteral("Zenrik");
// %1 the file, %2 the reason.
inline const QString refusedText =
    QStringLiteral("このサウンドファイルは使えないため、ビープ音にします。\r\n%1\r\n理由: %2");
} // namespace SoundFileTexts

// "SOUND OPTION" (Frame1): the grid of 15 option buttons, one column per cue slot and one row
// per sound kind, and the lead-time entry at the top of slot 4's column. Every choice is written
// at once into the cue slot table.
class SoundOptionPanel : public QGroupBox
{
    Q_OBJECT
public:
    SoundOptionPanel(CueSlotTable &table, SoundDevices &devices, FileDialog &dialog,
                     double twipsPerPixel, QWidget *parent);

    // Fills soundKind from the checked rows.
    void InitSoundDev();
    // Enables or disables the 15 buttons and the lead-time pair.
    void setControlsEnabled(bool on);
    // Checks row of slot's column from code and always runs the column's handler.
    void selectRow(int slot, int row);
    int checkedRow(int slot) const;
    QRadioButton *button(int slot, int row) const { return buttons_[slot][row]; }
    EntryPair &secOpt() const { return *secOpt_; }

    // The column handler: row `index` of slot's column has become checked.
    void optCount_Click(int slot, int index);

    // Where a sound file the user chose is refused with a warning; without it, refusals are
    // silent.
    void setMessageBoxes(MessageBoxes *boxes) { messageBoxes_ = boxes; }
    // Takes the five sound files of an opened parameter file: each slot's row follows its file's
    // ending (a name with another ending leaves the row), without a dialog and without a word,
    // while flagLoading is raised. Returns the slots that fell back to Beep, for Open's one
    // warning.
    QList<LoadFallback> loadFiles(const std::array<QString, cueSlotCount> &files);

private:
    // Checks Beep in the slot's column (running its handler); a non-empty `reason` says why,
    // for Open.
    void fallBackToBeep(int slot, const QString &reason);
    // True when the slot's file passes the gate and is handed to the devices to decode. False for
    // a missing file, and for a refused one with the reason in refusal.
    bool keepFile(int slot, SoundKind kind, QString *refusal);

    CueSlotTable &table_;
    bool flagLoading_ = false; // raised while loadFiles selects the rows
    SoundDevices &devices_;
    FileDialog &dialog_;
    std::array<std::array<QRadioButton *, 3>, cueSlotCount> buttons_{};
    EntryPair *secOpt_ = nullptr;
    MessageBoxes *messageBoxes_ = nullptr;
    QList<LoadFallback> loadFallbacks_; // made while flagLoading is raised
};
