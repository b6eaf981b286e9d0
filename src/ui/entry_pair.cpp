/*
 * Keeps a text box and a scroll bar on one number, which is stored in the scroll bar. Any change
 * of the bar's value, by the user or through setNumber, reaches the valueChanged handler, which
 * rewrites the text before it emits numberChanged. Typed text travels the other way only in
 * check(), which also runs when the focus leaves the box.
 */
#include "entry_pair.h"

#include "accessibility.h"
#include "engine/number_text.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int highestNumber = 65535;
}

EntryCheck checkEntryText(const QString &text, int currentNumber, int low, int high)
{
    const QString current = QString::number(currentNumber);
    const std::optional<double> n = wholeValue(text);
    // With 10 held and the default limits, "2" is refused: no new number, and the box goes back to
    // "10".
    if (!n || *n < low || *n > high)
        return {std::nullopt, current};
    const int number = int(*n);
    if (number == currentNumber)
        return {std::nullopt, text};
    return {number, QString::number(number)};
}

EntryPair::EntryPair(QWidget *parent, const QString &textName, const QString &scrollName)
    : QObject(parent), text_(new QLineEdit(parent)), scroll_(new QScrollBar(Qt::Vertical, parent))
{
    setObjectName(textName + QStringLiteral("Pair"));
    text_->setObjectName(textName);
    scroll_->setObjectName(scrollName);
    markNegatedSpin(scroll_);
    // Number 10 is held as -10, and 65535 lies at the bar's top end.
    scroll_->setRange(-highestNumber, 0);
    scroll_->setSingleStep(1);
    scroll_->setPageStep(1);
    scroll_->setValue(0);
    text_->installEventFilter(this);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        showNumber(-value);
        emit numberChanged(-value);
    });
}

int EntryPair::number() const
{
    return -scroll_->value();
}

void EntryPair::setNumber(int n)
{
    scroll_->setValue(-std::clamp(n, spinMinimum(), highestNumber));
}

void EntryPair::setSpinMinimum(int n)
{
    // The lowest number is the bar's maximum. Raising it to 3 while 0 is held moves the value to
    // -3, so the text is rewritten too.
    scroll_->setMaximum(-std::clamp(n, 0, highestNumber));
}

int EntryPair::spinMinimum() const
{
    return -scroll_->maximum();
}

void EntryPair::setDesignState(int n, const QString &text)
{
    // Without the blocker a changed value would run the handler and emit numberChanged.
    const QSignalBlocker blocker(scroll_);
    scroll_->setValue(-std::clamp(n, spinMinimum(), highestNumber));
    text_->setText(text);
}

void EntryPair::check()
{
    const EntryCheck result = checkEntryText(text_->text(), number());
    if (result.newNumber)
        setNumber(*result.newNumber);
    // An accepted number has already rewritten the text through the handler; this restores the
    // text after a refusal.
    if (text_->text() != result.text)
        text_->setText(result.text);
}

void EntryPair::setEnabled(bool on)
{
    text_->setEnabled(on);
    scroll_->setEnabled(on);
}

void EntryPair::showNumber(int n)
{
    const QString canonical = QString::number(n);
    if (text_->text() != canonical)
        text_->setText(canonical);
}

bool EntryPair::eventFilter(QObject *watched, QEvent *event)
{
    // Only a move of the focus to another control counts as leaving the box; the window losing
    // its activation (a message box, another program) or a menu opening does not.
    if (watched == text_ && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            check();
    }
    return QObject::eventFilter(watched, event);
}
