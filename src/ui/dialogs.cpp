#include "dialogs.h"

#include "accessible_texts.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <initializer_list>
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

// The widest of the texts in one font, with room for the cell's own margins.
int widest(const QFontMetrics &fm, const QStringList &texts)
{
    int width = 0;
    for (const QString &text : texts)
        width = std::max(width, fm.horizontalAdvance(text));
    return width + fm.horizontalAdvance(QStringLiteral("MM"));
}

// Qt sizes the columns of its detail view for English samples ("128.88 GB", "10/29/81
// 02:02PM"), but shows sizes and dates in the system's own format, which is wider: they came
// out cut ("188…tes", "20 Dec…"). Each column gets the width of the widest text it can show,
// never less than a width the user gave it before.
void fitColumns(QTreeView &view)
{
    QHeaderView *header = view.header();
    const QFontMetrics fm(view.font());
    const QLocale system = QLocale::system(); // what Qt's file model formats with

    QStringList sizes; // the longest of each unit: 1023 bytes, 1023.99 KiB, ...
    for (const qint64 bytes :
         {Q_INT64_C(1023), Q_INT64_C(1048575), Q_INT64_C(1073741823), Q_INT64_C(1099511627775)})
        sizes << system.formattedDataSize(bytes);
    QStringList dates; // every month's name, at two-digit days and hours
    for (int month = 1; month <= 12; ++month)
        dates << system.toString(QDateTime(QDate(2000, month, 28), QTime(23, 59, 59)),
                                 QLocale::ShortFormat);
    const int needed[] = {0, widest(fm, sizes), 0, widest(fm, dates)};
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(
            column, std::max({header->sectionSize(column), header->sectionSizeHint(column),
                              column < 4 ? needed[column] : 0}));
}

// Qt's own file dialog, widened as it is shown so that its view holds every column beside the
// side bar, as far as the screen has room.
class FittedFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void showEvent(QShowEvent *event) override
    {
        if (auto *view = findChild<QTreeView *>(QStringLiteral("treeView"))) {
            fitColumns(*view);
            const int columns = view->header()->length();
            const int lacking = columns + 2 * view->frameWidth() +
                                view->verticalScrollBar()->sizeHint().width() - view->width();
            if (lacking > 0) {
                int width = this->width() + lacking;
                if (const QScreen *s = screen())
                    width = std::min(width, s->availableGeometry().width());
                resize(width, height());
            }
        }
        // Places the dialog over its parent, at its new size.
        QFileDialog::showEvent(event);
    }
};

// The file dialog keeps FileName's contract: the full chosen path, or empty when cancelled. An
// initial name that is a pattern ("*.wav") only filters; a real name is preselected.
QString runFileDialog(QWidget *parent, const FileDialog &d, QFileDialog::AcceptMode mode)
{
    const QString &filter = d.Filter;
    const QString &fileName = d.FileName;
    FittedFileDialog dialog(parent);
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
    // The icon is a picture a reader would pass without a word: it is named by its kind. Qt's
    // box gives the label that shows it this object name.
    if (auto *picture = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        picture->setAccessibleName(icon == QMessageBox::Question ? AccessibleTexts::questionIcon
                                   : icon == QMessageBox::Information
                                       ? AccessibleTexts::informationIcon
                                       : AccessibleTexts::warningIcon);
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
