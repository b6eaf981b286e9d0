#include "parameter_set_commands.h"

#include "dialogs.h"
#include "parameter_set_texts.h"
#include "parameter_set_view.h"
#include "params/ini_file.h"
#include "params/parameter_set.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace T = ParameterSetTexts;

namespace {

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString refusalText(const StoreOutcome &outcome)
{
    switch (outcome.refusal) {
    case StoreRefusal::SoundFileBreaksLine:
        return T::soundFileBreaksLine(outcome.slot);
    case StoreRefusal::LeadTimeBreaksLine:
        return T::leadTimeBreaksLine;
    case StoreRefusal::IntervalBreaksLine:
        return T::intervalBreaksLine;
    case StoreRefusal::StoreFull:
        return T::storeFull;
    case StoreRefusal::None:
        break;
    }
    return {};
}

// A name on the file system, also a symbolic link that leads nowhere (the write would follow it).
bool nameTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ParameterSetCommands::ParameterSetCommands(ParameterSetView &view, SectionStore &iniData,
                                           FileDialog &fileDialog, MessageBoxes &messageBoxes)
    : view_(view), iniData_(iniData), fileDialog_(fileDialog), messageBoxes_(messageBoxes)
{
}

QString ParameterSetCommands::startFolder() const
{
    // A folder removed since (a stick pulled out) would leave the dialog nowhere.
    if (lastFolder_.isEmpty() || !QFileInfo(lastFolder_).isDir())
        return QDir::homePath();
    return lastFolder_;
}

void ParameterSetCommands::warn(const QString &text)
{
    messageBoxes_.warning(view_.parameterDialogParent(), T::boxTitle, text);
}

void ParameterSetCommands::opened(const QString &path)
{
    view_.showParameterFileName(fileNamePart(path));
    lastFolder_ = QFileInfo(path).absolutePath();
}

void ParameterSetCommands::Open()
{
    FileDialog &dialog = fileDialog_;
    dialog.Filter = T::openFilter;
    dialog.FileName = T::initialName;
    dialog.InitDir = startFolder();
    dialog.ShowOpen(view_.parameterDialogParent());
    dialog.InitDir.clear(); // the sound dialogs keep their own choice
    if (dialog.FileName.isEmpty())
        return;
    openFile(dialog.FileName);
}

void ParameterSetCommands::openFile(const QString &path)
{
    // Read apart from iniData: a file that cannot be read must not cost the user the settings
    // and the other sections of the file opened before.
    SectionStore read;
    const qint16 status = ReadIniFile(path, read);
    if (status != IniStatus::Ok) {
        warn(T::openFailed(shownPath(path), iniStatusReason(status)));
        return;
    }
    iniData_ = read;
    opened(path);

    // The window takes each sound file without a dialog and falls back to Beep for a file it
    // cannot use; the user hears of those in one warning.
    const QList<LoadFallback> lost = view_.applyParameterSet(readOpenValues(iniData_));
    if (!lost.isEmpty()) {
        QStringList lines{T::soundFilesLost};
        for (const LoadFallback &f : lost)
            lines << T::soundFileLost(f.slot, shownPath(f.file), f.reason);
        warn(lines.join(QStringLiteral("\r\n")));
    }
}

void ParameterSetCommands::Save()
{
    const StoreOutcome outcome = storeSaveValues(iniData_, view_.shownParameterSet());
    if (outcome.refusal != StoreRefusal::None) {
        warn(refusalText(outcome));
        return;
    }

    FileDialog &dialog = fileDialog_;
    dialog.Filter = T::saveFilter;
    dialog.FileName = T::initialName;
    dialog.InitDir = startFolder();
    dialog.ShowSave(view_.parameterDialogParent());
    dialog.InitDir.clear();
    const QString chosen = dialog.FileName;
    if (chosen.isEmpty())
        return;

    // The dialog asked before replacing the name the user typed; a name with the ending added
    // is another file, and replacing that one needs its own answer.
    const QString path = withParameterFileEnding(chosen);
    if (path != chosen && nameTaken(path) &&
        !messageBoxes_.question(view_.parameterDialogParent(), T::boxTitle,
                                T::replaceQuestion(shownPath(path))))
        return;

    const qint16 status = WriteIniFile(path, iniData_);
    if (status != IniStatus::Ok) {
        warn(T::saveFailed(shownPath(path), iniStatusReason(status)));
        return;
    }
    opened(path);
}
