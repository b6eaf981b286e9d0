#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

// The file dialog the program uses for Open, Save and the sound files. Filter is "label|pattern|
// label|pattern..."; a filter with a bare pattern ("*.wav") shows that one pattern, and a single
// label that names its patterns ("Files(*.zrk)") lists those. FileName holds the initial name
// before a Show and the full chosen path (empty when cancelled) after it. InitDir is the folder
// the dialog starts in (empty: the toolkit's choice).
class FileDialog
{
public:
    virtual ~FileDialog() = default;
    QString Filter;
    QString FileName;
    QString InitDir;
    virtual void ShowOpen(QWidget *parent) = 0;
    virtual void ShowSave(QWidget *parent) = 0;
};

// Qt's file dialog, in the program's language.
class QtFileDialog final : public FileDialog
{
public:
    void ShowOpen(QWidget *parent) override;
    void ShowSave(QWidget *parent) override;
};

// "label|pattern|..." as Qt's "label (pattern);;..." (a bare pattern becomes "pattern (pattern)").
// A label that already ends in its patterns in parentheses ("Files(*.zrk)") is used as it stands,
// and so is a single entry that is such a label: Qt reads the patterns from the parentheses.
QString qtFilterFromPipes(const QString &filter);

// The one place that shows message boxes, so tests can answer them without blocking.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // OK/Cancel with the question icon; true for OK.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // One OK button with the information icon.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // One OK button with the warning icon.
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
};

class QtMessageBoxes final : public MessageBoxes
{
public:
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
};

// Passes every box on to another MessageBoxes. While held, information and warnings wait, in
// order, until release(): a box about what the start-up did must come over the main window, not
// before the window is on the screen. Questions need an answer and are never held.
class HeldMessageBoxes final : public MessageBoxes
{
public:
    explicit HeldMessageBoxes(MessageBoxes &target) : target_(target) {}
    void hold() { held_ = true; }
    void release();

    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        return target_.question(parent, title, text);
    }
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;

private:
    struct Box
    {
        bool warning;
        QPointer<QWidget> parent;
        QString title;
        QString text;
    };
    MessageBoxes &target_;
    bool held_ = false;
    QList<Box> waiting_;
};
