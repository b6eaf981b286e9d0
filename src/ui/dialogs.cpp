#include "dialogs.h"

#include <QStringList>

#include <QFileDialog>
#include <QMessageBox>
#include <utility>

namespace {

bool isPattern(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// A label that ends in its patterns in parentheses, "Files(*.zrk)": Qt takes the patterns from
// the parentheses, so the label serves as the whole filter.
bool namesItsPatterns(const QString &label)
{
    const qsizetype open = label.lastIndexOf(u'(');
    return open > 0 && label.endsWith(u')') && isPattern(label.mid(open + 1));
}

// The file dialog keeps FileName's contract: the full chosen path, or empty when cancelled. An
// initial name that is a pattern ("*.wav") only filters; a real name is preselected.
QString runFileDialog(QWidget *parent, const FileDialog &d, QFileDialog::AcceptMode mode)
{
    const QString &filter = d.Filter;
    const QString &fileName = d.FileName;
    QFileDialog dialog(parent);
    // Qt's own dialog on every desktop: a platform theme would put a native one in its place, in
    // the desktop's language, which may add an ending of its own to the name the user typed.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (!d.InitDir.isEmpty())
        dialog.setDirectory(d.InitDir);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (!filter.isEmpty())
        dialog.setNameFilter(qtFilterFromPipes(filter));
    if (!fileName.isEmpty() && !isPattern(fileName))
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Message texts are written with CR LF between lines; the box breaks lines at LF alone.
QString displayText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

int showBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, displayText(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (buttons & QMessageBox::Cancel) {
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    return box.exec();
}

} // namespace

QString qtFilterFromPipes(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    if (parts.size() == 1) {
        const QString &only = parts.constFirst();
        if (namesItsPatterns(only))
            return only;
        return only + QStringLiteral(" (") + only + u')';
    }
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        const QString &label = parts.at(i);
        if (label.endsWith(u'(' + patterns + u')'))
            filters << label;
        else
            filters << label + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

void QtFileDialog::ShowOpen(QWidget *parent)
{
    FileName = runFileDialog(parent, *this, QFileDialog::AcceptOpen);
}

void QtFileDialog::ShowSave(QWidget *parent)
{
    FileName = runFileDialog(parent, *this, QFileDialog::AcceptSave);
}

bool QtMessageBoxes::question(QWidget *parent, const QString &title, const QString &text)
{
    return showBox(QMessageBox::Question, parent, title, text,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtMessageBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    showBox(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

void QtMessageBoxes::warning(QWidget *parent, const QString &title, const QString &text)
{
    showBox(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

void HeldMessageBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    if (held_)
        waiting_.append(Box{false, parent, title, text});
    else
        target_.information(parent, title, text);
}

void HeldMessageBoxes::warning(QWidget *parent, const QString &title, const QString &text)
{
    if (held_)
        waiting_.append(Box{true, parent, title, text});
    else
        target_.warning(parent, title, text);
}

void HeldMessageBoxes::release()
{
    held_ = false;
    const QList<Box> boxes = std::exchange(waiting_, {});
    for (const Box &box : boxes) {
        if (box.warning)
            target_.warning(box.parent, box.title, box.text);
        else
            target_.information(box.parent, box.title, box.text);
    }
}
