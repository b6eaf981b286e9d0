/*
 * Answers each dialog from a list the test filled beforehand and logs what it was shown with, so
 * nothing waits for a user. A question or warning is logged before whileOpen runs, so the callback
 * already finds its entry.
 */
#include "scripted_dialogs.h"

void ScriptedFileDialog::ShowOpen(QWidget *parent)
{
    take(QStringLiteral("open"), parent);
}

void ScriptedFileDialog::ShowSave(QWidget *parent)
{
    take(QStringLiteral("save"), parent);
}

void ScriptedFileDialog::take(const QString &kind, QWidget *parent)
{
    shown << kind + u'|' + Filter + u'|' + FileName;
    dirs << InitDir;
    parents << parent;
    // The old FileName is logged above, before the answer overwrites it here; once the answers run
    // out, the result is the same as a cancel.
    FileName = answers.isEmpty() ? QString() : answers.takeFirst();
}

bool ScriptedMessageBoxes::question(QWidget *parent, const QString &title, const QString &text)
{
    shown << QStringLiteral("question|") + title + u'|' + text;
    parents << parent;
    // Runs before the answer is taken, so the callback can still supply one.
    if (whileOpen)
        whileOpen();
    return answers.isEmpty() ? true : answers.takeFirst();
}

void ScriptedMessageBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    shown << QStringLiteral("information|") + title + u'|' + text;
    parents << parent;
}

void ScriptedMessageBoxes::warning(QWidget *parent, const QString &title, const QString &text)
{
    shown << QStringLiteral("warning|") + title + u'|' + text;
    parents << parent;
    if (whileOpen)
        whileOpen();
}
