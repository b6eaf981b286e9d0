#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The file dialog the program uses for Open, Save and the sound files. Filter is "label|pattern|
// label|pattern..."; a filter with a bare pattern ("*.wav") shows that one pattern. FileName holds
// the initial name before a Show and the full chosen path (empty when cancelled) after it.
class FileDialog
{
public:
    virtual ~FileDialog() = default;
    QString Filter;
    QString FileName;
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
QString qtFilterFromPipes(const QString &filter);

// A FileDialog for tests: each Show takes the next scripted answer ("" = cancel) and records
// the Filter and FileName it was shown with.
class ScriptedFileDialog final : public FileDialog
{
public:
    void ShowOpen(QWidget *) override { take(QStringLiteral("open")); }
    void ShowSave(QWidget *) override { take(QStringLiteral("save")); }
    QStringList answers;
    QStringList shown; // "open|<Filter>|<FileName>" per call

private:
    void take(const QString &kind)
    {
        shown << kind + u'|' + Filter + u'|' + FileName;
        FileName = answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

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

// Answers from a script (true = OK when empty) and records "question|title|text" and the like.
class ScriptedMessageBoxes final : public MessageBoxes
{
public:
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("question|") + title + u'|' + text;
        if (whileOpen)
            whileOpen(); // what happens while the user has not answered yet
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("information|") + title + u'|' + text;
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("warning|") + title + u'|' + text;
        if (whileOpen)
            whileOpen();
    }
    QList<bool> answers;
    QStringList shown;
    std::function<void()> whileOpen;
};
