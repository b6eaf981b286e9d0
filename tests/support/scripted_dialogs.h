#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// A FileDialog for tests: each Show takes the next scripted answer ("" = cancel) and records
// the Filter and FileName it was shown with, the InitDir in `dirs` and the parent in `parents`.
class ScriptedFileDialog final : public FileDialog
{
public:
    void ShowOpen(QWidget *parent) override;
    void ShowSave(QWidget *parent) override;
    QStringList answers;
    QStringList shown; // "open|<Filter>|<FileName>" per call
    QStringList dirs;  // InitDir per call
    QList<QWidget *> parents;

private:
    void take(const QString &kind, QWidget *parent);
};

// Message boxes for tests, so that none blocks: answers questions from a script (true = OK when
// it is empty) and records "question|title|text" and the like for every box, and its parent.
class ScriptedMessageBoxes final : public MessageBoxes
{
public:
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    QList<bool> answers;
    QStringList shown;
    QList<QWidget *> parents;
    std::function<void()> whileOpen; // what happens while the user has not answered yet
};
