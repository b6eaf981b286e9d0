#include "scripted_dialogs.h"

void ScriptedFileDialog::ShowOpen(QWidget *)
{
    take(QStringLiteral("open"));
}

void ScriptedFileDialog::ShowSave(QWidget *)
{
    take(QStringLiteral("save"));
}

void ScriptedFileDialog::take(const QString &kind)
{
    shown << kind + u'|' + Filter + u'|' + FileName;
    dirs << InitDir;
    FileName = answers.isEmpty() ? QString() : answers.takeFirst();
}

bool ScriptedMessageBoxes::question(QWidget *, const QString &title, const QString &text)
{
    shown << QStringLiteral("question|") + title + u'|' + text;
    if (whileOpen)
        whileOpen();
    return answers.isEmpty() ? true : answers.takeFirst();
}

void ScriptedMessageBoxes::information(QWidget *, const QString &title, const QString &text)
{
    shown << QStringLiteral("information|") + title + u'|' + text;
}

void ScriptedMessageBoxes::warning(QWidget *, const QString &title, const QString &text)
{
    shown << QStringLiteral("warning|") + title + u'|' + text;
    if (whileOpen)
        whileOpen();
}
