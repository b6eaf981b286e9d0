#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLineEdit;
class QScrollBar;
class QWidget;

// The check of a number typed into an entry box, given the text and the number its spin control
// holds: the number to move into the spin control (none when the text is refused or the number
// is already there) and the text the box shows afterwards.
struct EntryCheck
{
    std::optional<int> newNumber;
    QString text;
};
EntryCheck checkEntryText(const QString &text, int currentNumber, int low = 3, int high = 65535);

// A text box and its spin control (a small vertical scroll bar), kept in step. The number is held
// as 0..65535 (the scroll bar's own value is its negation, so that the top end and the upper arrow
// mean the larger number, as on the original spin controls); scrollValue() gives it as the offset
// value number - 32768. The upper arrow raises the number. Any change of the number rewrites the
// text in canonical form; when the box loses the focus its text is checked (checkEntryText) and
// either moved into the spin control or replaced.
class EntryPair : public QObject
{
    Q_OBJECT
public:
    // Creates both controls on parent; names them textName and scrollName.
    EntryPair(QWidget *parent, const QString &textName, const QString &scrollName);

    QLineEdit *text() const { return text_; }
    QScrollBar *scroll() const { return scroll_; }

    int number() const;
    void setNumber(int n); // clamped to the spin range; rewrites the text when it changes
    int scrollValue() const { return number() - 32768; }
    void setScrollValue(int v) { setNumber(v + 32768); }
    // The lowest number the spin control reaches (0 at design time; 3 for the interval).
    void setSpinMinimum(int n);
    int spinMinimum() const;

    // The state before any handler has run (the design-time text and number): nothing is
    // rewritten and numberChanged is not emitted.
    void setDesignState(int n, const QString &text);

    // The focus-out check, also run by START before it reads the interval.
    void check();
    void setEnabled(bool on);

signals:
    void numberChanged(int number);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNumber(int n);

    QLineEdit *text_;
    QScrollBar *scroll_;
};
