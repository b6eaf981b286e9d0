#pragma once

#include <QObject>
#include <QTimer>

// Lets the text caret stop blinking once the user has left the program alone for a while, as
// GTK desktops do: a blinking caret wakes the program twice a second for as long as its window
// has the focus, which is the only thing an idle window would otherwise do. Any key or mouse
// input makes it blink again.
class CaretRest final : public QObject
{
    Q_OBJECT
public:
    static constexpr int restAfterMs = 10000;

    // Watches the whole application's input; one per application.
    explicit CaretRest(int restAfter = restAfterMs, QObject *parent = nullptr);
    ~CaretRest() override;

    bool resting() const { return resting_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();

    QTimer idle_;
    int flashTime_;
    bool resting_ = false;
};
