#include "parameter_set_commands.h"

#include "dialogs.h"
#include "entry_pair.h"
#include "main_window_texts.h"
#include "parameter_set_texts.h"
#include "params/ini_file.h"
#include "params/parameter_set.h"
#include "progress_state.h"
#include "sound/cue_table.h"
#include "sound_option_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

namespace T = ParameterSetTexts;

static_assert(parameterSlotCount == cueSlotCount);

namespace {

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A number read from a file into an entry pair: its text and its spin control, in step.
void setEntry(EntryPair &pair, qint32 number)
{
    pair.text()->setText(QString::number(number));
    pair.setScrollValue(number - 32768);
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

ParameterSetCommands::ParameterSetCommands(frmMain &window, const MainWindowContext &context)
    : window_(window), ctx_(context)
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
    ctx_.messageBoxes.warning(&window_, T::boxTitle, text);
}

void ParameterSetCommands::opened(const QString &path)
{
    window_.setWindowTitle(MainWindowTexts::caption + QStringLiteral(" (") + fileNamePart(path) +
                           u')');
    lastFolder_ = QFileInfo(path).absolutePath();
}

void ParameterSetCommands::Open()
{
    FileDialog &dialog = ctx_.fileDialog;
    dialog.Filter = T::openFilter;
    dialog.FileName = T::initialName;
    dialog.InitDir = startFolder();
    dialog.ShowOpen(&window_);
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
    ctx_.iniData = read;
    opened(path);

    const OpenValues values = readOpenValues(ctx_.iniData);
    ctx_.table.soundFile = values.soundFile; // all five, before any row is selected

    // The panel takes each file without a dialog while flagLoading is raised, and falls back to
    // Beep for a file it cannot use.
    SoundOptionPanel &panel = window_.panel();
    ctx_.flagLoading = true;
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        if (const std::optional<int> row = optionRowForFile(values.soundFile[slot]))
            panel.selectRow(slot, *row);
    }
    ctx_.flagLoading = false;
    const QList<LoadFallback> lost = panel.takeLoadFallbacks();
    if (!lost.isEmpty()) {
        QStringList lines{T::soundFilesLost};
        for (const LoadFallback &f : lost)
            lines << T::soundFileLost(f.slot, shownPath(f.file), f.reason);
        warn(lines.join(QStringLiteral("\r\n")));
    }

    if (values.leadTime)
        setEntry(panel.secOpt(), *values.leadTime);
    if (values.interval)
        setEntry(window_.pitch(), *values.interval);
    ProgressState &progress = ctx_.progress;
    if (values.progressMode)
        window_.ProgressItem_Click(*values.progressMode);
    progress.flagCenter = progress.progressMode == 0;
    if (values.progressLeft)
        progress.progressLeft = *values.progressLeft;
    if (values.progressTop)
        progress.progressTop = *values.progressTop;
}

void ParameterSetCommands::Save()
{
    SaveValues values;
    values.soundFile = ctx_.table.soundFile;
    values.leadTimeText = window_.panel().secOpt().text()->text();
    values.intervalText = window_.pitch().text()->text(); // as it stands, checked or not
    values.progressMode = ctx_.progress.progressMode;
    values.progressLeft = ctx_.progress.progressLeft;
    values.progressTop = ctx_.progress.progressTop;
    const StoreOutcome outcome = storeSaveValues(ctx_.iniData, values);
    if (outcome.refusal != StoreRefusal::None) {
        warn(refusalText(outcome));
        return;
    }

    FileDialog &dialog = ctx_.fileDialog;
    dialog.Filter = T::saveFilter;
    dialog.FileName = T::initialName;
    dialog.InitDir = startFolder();
    dialog.ShowSave(&window_);
    dialog.InitDir.clear();
    const QString chosen = dialog.FileName;
    if (chosen.isEmpty())
        return;

    // The dialog asked before replacing the name the user typed; a name with the ending added
    // is another file, and replacing that one needs its own answer.
    const QString path = withParameterFileEnding(chosen);
    if (path != chosen && nameTaken(path) &&
        !ctx_.messageBoxes.question(&window_, T::boxTitle, T::replaceQuestion(shownPath(path))))
        return;

    const qint16 status = WriteIniFile(path, ctx_.iniData);
    if (status != IniStatus::Ok) {
        warn(T::saveFailed(shownPath(path), iniStatusReason(status)));
        return;
    }
    opened(path);
}
