#include "sound_option_panel.h"

#include "accessibility.h"
#include "accessible_texts.h"
#include "design_font.h"
#include "dialogs.h"
#include "entry_pair.h"
#include "params/parameter_set.h"
#include "sound/sound_choice.h"
#include "sound/sound_devices.h"
#include "sound/sound_gate.h"
#include "twips.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <utility>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <sys/stat.h>
#endif

namespace {

const QColor panelColour(192, 255, 192);
const QString fileNotFound = QStringLiteral("ファイルが見つかりません。");
const char *const rowNames[3] = {"Beep", "Wave", "MIDI"};

// The Japanese UI font. The underline is always set, so that children never inherit the
// panel's.
QFont gothic(double points, bool bold, bool underline = false)
{
    QFont f = designFont(DesignFonts::msPGothic, points, bold);
    f.setUnderline(underline);
    return f;
}

void paintBackground(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, panelColour);
    p.setColor(QPalette::Button, panelColour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The chosen file is shown nowhere else: the checked Wave or MIDI button of a slot that has one
// names it as its tooltip and in its accessible description; every other button of the column
// has none.
void showFileTip(const std::array<QRadioButton *, 3> &column, int slot, int checkedRow,
                 const QString &file)
{
    for (int row = 0; row < 3; ++row) {
        const bool named = row == checkedRow && row != Beep && !file.isEmpty();
        const QString shown = named ? QDir::toNativeSeparators(file) : QString();
        column[size_t(row)]->setToolTip(shown);
        describeOptionButton(column[size_t(row)], slot, row, shown); // a reader hears it too
    }
}

} // namespace

bool ExistFile(const QString &fname)
{
#if defined(Q_OS_UNIX)
    struct stat st
    {
    };
    const QByteArray path = QFile::encodeName(fname);
    if (::stat(path.constData(), &st) == 0)
        return S_ISREG(st.st_mode);
    // Missing, or a folder on the way missing (a stick that is not plugged in): absent. Any other
    // failure to look, such as no right to read the folder, leaves the choice standing.
    return !noSuchFile(errno);
#else
    const QFileInfo info(fname);
    if (!info.exists())
        return false;
    return info.isFile();
#endif
}

SoundOptionPanel::SoundOptionPanel(CueSlotTable &table, SoundDevices &devices, FileDialog &dialog,
                                   double tpp, QWidget *parent)
    : QGroupBox(QStringLiteral("SOUND OPTION"), parent), table_(table), devices_(devices),
      dialog_(dialog)
{
    setObjectName(QStringLiteral("Frame1"));
    setFont(gothic(9.75, true, true));
    paintBackground(this);
    setAccessibleDescription(AccessibleTexts::soundOptions);

    const struct
    {
        const char *name, *text;
        int left, top, width;
    } labels[] = {{"Label4", "Count", 240, 240, 540},
                  {"Label3", "Beep", 240, 720, 465},
                  {"Label6", "Wave", 240, 1080, 480},
                  {"Label7", "MIDI", 240, 1440, 420}};
    for (const auto &l : labels) {
        auto *label = new QLabel(QString::fromLatin1(l.text), this);
        label->setObjectName(QString::fromLatin1(l.name));
        label->setFont(gothic(9, true));
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setGeometry(twipsRect(l.left, l.top, l.width, 180, tpp));
        label->adjustSize(); // sized to its text
    }

    // One column frame per cue slot; slot 4's column also holds the lead-time entry.
    const QString frameCaptions[cueSlotCount] = {QStringLiteral("0"), QStringLiteral("1"),
                                                 QStringLiteral("2"), QStringLiteral("3"),
                                                 QStringLiteral("   ")};
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        auto *frame = new QGroupBox(frameCaptions[slot], this);
        frame->setObjectName(QStringLiteral("Frame%1").arg(slot + 2));
        frame->setFont(gothic(9.75, true));
        paintBackground(frame);
        const bool last = slot == cueSlotCount - 1;
        frame->setGeometry(twipsRect(840 + 600 * slot, 240, last ? 780 : 495, 1575, tpp));
        // A column is read by its slot's number, as its buttons are; the last one's caption is
        // blank on the screen.
        frame->setAccessibleName(QString::number(slot));
        frame->setAccessibleDescription(AccessibleTexts::slotWhen[slot]);

        auto *group = new QButtonGroup(frame);
        group->setExclusive(true);
        for (int row = 0; row < 3; ++row) {
            auto *b = new QRadioButton(frame);
            b->setObjectName(QStringLiteral("optCount%1_%2").arg(slot).arg(row));
            b->setAccessibleName(
                QStringLiteral("%1 %2").arg(slot).arg(QLatin1String(rowNames[row])));
            describeOptionButton(b, slot, row, QString());
            paintBackground(b);
            b->setGeometry(twipsRect(last ? 240 : 120, 360 + 360 * row, 255, 375, tpp));
            b->setChecked(row == 0);
            b->setEnabled(false);
            group->addButton(b, row);
            buttons_[slot][row] = b;
            // clicked comes for every click, also on the row already checked, so clicking Wave
            // again lets the user choose another file.
            connect(b, &QAbstractButton::clicked, this,
                    [this, slot, row] { optCount_Click(slot, row); });
        }

        if (last) {
            secOpt_ =
                new EntryPair(frame, QStringLiteral("txtSecOpt"), QStringLiteral("vscrlSecOpt"));
            secOpt_->text()->setGeometry(twipsRect(0, 0, 585, 300, tpp));
            secOpt_->text()->setFont(gothic(9.75, false));
            secOpt_->scroll()->setGeometry(twipsRect(580, 0, 200, 300, tpp));
            secOpt_->setSpinMinimum(0);
            // The design state: an empty text over the scroll value 1 (the number 32769), so
            // that the load step that sets the value to -32768 is a change and writes "0".
            secOpt_->setDesignState(32769, QString());
            secOpt_->setEnabled(false);
            secOpt_->text()->setAccessibleName(AccessibleTexts::leadTimeName);
            secOpt_->text()->setAccessibleDescription(AccessibleTexts::leadTime);
            secOpt_->scroll()->setAccessibleName(AccessibleTexts::leadTimeName);
            secOpt_->scroll()->setAccessibleDescription(AccessibleTexts::leadTimeSpin);
        }
    }
}

void SoundOptionPanel::InitSoundDev()
{
    for (int row = 0; row < 3; ++row) {
        for (int slot = 0; slot < cueSlotCount; ++slot) {
            if (buttons_[slot][row]->isChecked())
                table_.soundKind[slot] = qint16(row);
        }
    }
}

void SoundOptionPanel::setControlsEnabled(bool on)
{
    for (int row = 0; row < 3; ++row) {
        for (int slot = 0; slot < cueSlotCount; ++slot)
            buttons_[slot][row]->setEnabled(on);
    }
    secOpt_->setEnabled(on);
}

int SoundOptionPanel::checkedRow(int slot) const
{
    for (int row = 0; row < 3; ++row) {
        if (buttons_[slot][row]->isChecked())
            return row;
    }
    return 0;
}

void SoundOptionPanel::selectRow(int slot, int row)
{
    buttons_[slot][row]->setChecked(true);
    optCount_Click(slot, row);
}

void SoundOptionPanel::fallBackToBeep(int slot, const QString &reason)
{
    // While Open applies a file, the user is told of each slot that lost its file.
    if (flagLoading_)
        loadFallbacks_.append({slot, table_.soundFile[slot], reason});
    buttons_[slot][Beep]->setChecked(true);
    optCount_Click(slot, Beep);
}

QList<LoadFallback> SoundOptionPanel::loadFiles(const std::array<QString, cueSlotCount> &files)
{
    // All five files are in the table before any row is selected.
    table_.soundFile = files;
    loadFallbacks_.clear();
    flagLoading_ = true;
    for (int slot = 0; slot < cueSlotCount; ++slot) {
        if (const std::optional<int> row = optionRowForFile(files[slot]))
            selectRow(slot, *row);
    }
    flagLoading_ = false;
    return std::exchange(loadFallbacks_, {});
}

bool SoundOptionPanel::keepFile(int slot, SoundKind kind, QString *refusal)
{
    // A missing file silently becomes Beep. Something that is there but cannot be used (a pipe,
    // a device, a folder, a file the gate or the decoder refuses) becomes Beep too, and the user
    // is told why.
    const SoundChoice choice = chooseSoundFile(devices_, table_.soundFile[slot], kind);
    *refusal = choice.reason;
    return choice.verdict == SoundChoice::Verdict::Kept;
}

void SoundOptionPanel::optCount_Click(int slot, int index)
{
    // The row the slot had before this click: the table always holds the checked row.
    const int before = table_.soundKind[slot];
    QString refusal; // why the gate refused the file; told once the slot shows Beep
    QString refusedFile;

    // Asks for the slot's file; false when the user cancelled, which leaves the slot as it was.
    const auto chooseFile = [&](const QString &pattern) {
        dialog_.Filter = pattern;
        dialog_.FileName = pattern;
        dialog_.ShowOpen(window());
        if (dialog_.FileName.isEmpty()) {
            buttons_[slot][before]->setChecked(true);
            return false;
        }
        table_.soundFile[slot] = dialog_.FileName;
        return true;
    };

    switch (index) {
    case Beep:
        if (slot == 0)
            devices_.midiClose();
        table_.soundFile[slot].clear();
        break;
    case Wave:
        if (slot == 0)
            devices_.midiClose();
        if (!flagLoading_ && !chooseFile(QStringLiteral("*.wav")))
            return;
        if (!keepFile(slot, SoundKind::Wave, &refusal)) {
            refusedFile = table_.soundFile[slot];
            fallBackToBeep(slot, refusal.isEmpty() ? fileNotFound : refusal);
        }
        break;
    case Midi:
        if (!flagLoading_ && !chooseFile(QStringLiteral("*.mid")))
            return;
        if (keepFile(slot, SoundKind::Midi, &refusal)) {
            devices_.midiClose();
            devices_.midiOpen(table_.soundFile[slot]);
        } else {
            refusedFile = table_.soundFile[slot];
            fallBackToBeep(slot, refusal.isEmpty() ? fileNotFound : refusal);
        }
        break;
    default:
        return;
    }
    table_.soundKind[slot] = qint16(checkedRow(slot));
    showFileTip(buttons_[size_t(slot)], slot, table_.soundKind[slot], table_.soundFile[slot]);
    if (!refusal.isEmpty() && !flagLoading_ && messageBoxes_)
        messageBoxes_->warning(
            window(), SoundFileTexts::refusedTitle,
            SoundFileTexts::refusedText.arg(QDir::toNativeSeparators(refusedFile), refusal));
}
