#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// A FileDialog for tests: each Show takes the next scripted answer ("" = cancel) and records
// the Filter and FileName it was shown with, and the InitDir in `dirs`.
class ScriptedFileDialog final : public FileDialog
{
public:
    void ShowOpen(QWidget *parent) override;
    void ShowSave(QWidget *parent) override;
    QStringList answers;
    QStringList shown; // "open|<Filter>|<FileName>" per call
    QStringList dirs;  // InitDir per call

private:
    void take(const QString &kind);
};

// Message boxes for tests, so that none blocks: answers questions from a script (true = OK when
// it is empty) and records "question|title|text" and the like for every box.
class ScriptedMessageBoxes final : public MessageBoxes
{
public:
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    QList<bool> answers;
    QStringList shown;
    std::function<void()> whileOpen; // what happens while the user has not answered yet
};
