#include "accessibility.h"

#include "accessible_texts.h"
#include "engine/timer_state.h"
#include "frm_progress_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>

namespace T = AccessibleTexts;

namespace {

constexpr char negatedSpinProperty[] = "zenrikNegatedSpin";

// A spin control that holds its number negated (so that its top end is the larger number): a
// reader hears the number, its range and its step, and sets the number through it.
class NegatedSpinAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit NegatedSpinAccessible(QScrollBar *scroll)
        : QAccessibleWidget(scroll, QAccessible::ScrollBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(-scroll()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return -scroll()->value(); }
    void setCurrentValue(const QVariant &value) override { scroll()->setValue(-value.toInt()); }
    QVariant maximumValue() const override { return -scroll()->minimum(); }
    QVariant minimumValue() const override { return -scroll()->maximum(); }
    QVariant minimumStepSize() const override { return scroll()->singleStep(); }

private:
    QScrollBar *scroll() const { return static_cast<QScrollBar *>(object()); }
};

// A part of the progress window that is painted, not a widget of its own: the dial or the bell.
class ProgressPartAccessible : public QAccessibleInterface
{
public:
    explicit ProgressPartAccessible(frmProgressBar *window) : window_(window) {}

    bool isValid() const override { return !window_.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return window_ ? window_->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!window_ || !window_->isVisible())
            s.invisible = true;
        return s;
    }

protected:
    QRect onScreen(const QRect &local) const
    {
        if (!window_)
            return {};
        return QRect(window_->mapToGlobal(local.topLeft()), local.size());
    }

    QPointer<frmProgressBar> window_;
};

// The dial: how far the current interval has gone, in seconds.
class DialAccessible final : public ProgressPartAccessible, public QAccessibleValueInterface
{
public:
    using ProgressPartAccessible::ProgressPartAccessible;

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QRect rect() const override { return window_ ? onScreen(window_->rect()) : QRect(); }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return T::dialName;
        case QAccessible::Description:
            return T::dialDescription;
        case QAccessible::Value:
            return T::dialValue.arg(second()).arg(interval());
        default:
            return {};
        }
    }

    QVariant currentValue() const override { return second(); }
    void setCurrentValue(const QVariant &) override {} // the run moves it, never a reader
    QVariant maximumValue() const override { return interval(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    qint32 interval() const { return window_ ? window_->timerState().intervalSec : 0; }
    qint32 second() const
    {
        return window_ ? dialSecond(window_->timerState().elapsedSec, interval()) : 0;
    }
};

// The bell in the middle of the dial, which brings the main window back when clicked.
class BellAccessible final : public ProgressPartAccessible
{
public:
    using ProgressPartAccessible::ProgressPartAccessible;

    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QRect rect() const override { return window_ ? onScreen(window_->bellRectPx()) : QRect(); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return T::bellName;
        if (t == QAccessible::Description)
            return T::bellDescription;
        return {};
    }
};

// The progress window with the dial and the bell as its two parts. The parts are registered with
// Qt's cache here and given back with the window's interface, which Qt deletes when the window
// goes.
class ProgressWindowAccessible final : public QAccessibleWidget
{
public:
    explicit ProgressWindowAccessible(frmProgressBar *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
        parts_[0] = new DialAccessible(window);
        parts_[1] = new BellAccessible(window);
        for (int i = 0; i < 2; ++i)
            ids_[i] = QAccessible::registerAccessibleInterface(parts_[i]);
    }
    ~ProgressWindowAccessible() override
    {
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return 2; }
    QAccessibleInterface *child(int index) const override
    {
        return index >= 0 && index < 2 ? parts_[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < 2; ++i) {
            if (parts_[i] == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The bell lies over the dial, so it is asked first.
        for (int i : {1, 0}) {
            if (parts_[i]->rect().contains(x, y))
                return parts_[i];
        }
        return nullptr;
    }

private:
    QAccessibleInterface *parts_[2] = {};
    QAccessible::Id ids_[2] = {};
};

QAccessibleInterface *zenrikAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("frmProgressBar"))
        return new ProgressWindowAccessible(static_cast<frmProgressBar *>(object));
    if (key == QLatin1String("QScrollBar") && object->property(negatedSpinProperty).toBool())
        return new NegatedSpinAccessible(static_cast<QScrollBar *>(object));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(zenrikAccessible);
        return true;
    }();
    (void)installed;
}

void markNegatedSpin(QScrollBar *scroll)
{
    scroll->setProperty(negatedSpinProperty, true);
}

void describeOptionButton(QRadioButton *button, int slot, int row, const QString &file)
{
    QString text = T::optionButton.arg(T::slotWhen[slot], T::kindWhat[row]);
    if (!file.isEmpty())
        text += T::chosenFile.arg(file);
    button->setAccessibleDescription(text);
}

qint32 dialSecond(qint32 elapsedSec, qint32 intervalSec)
{
    if (elapsedSec <= 0 || intervalSec <= 0)
        return 0;
    return (elapsedSec - 1) % intervalSec + 1;
}

void notifyDialStep(frmProgressBar *window)
{
    // Qt hands accessibility updates on only while a reader is active; without one, nothing is
    // made or looked up on the run's once-a-second path.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(
        window, dialSecond(window->timerState().elapsedSec, window->timerState().intervalSec));
    event.setChild(0); // the dial, the window's first part
    QAccessible::updateAccessibility(&event);
}
