#include "test_files.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(QtFilterFromPipes, TurnsLabelPatternPairsIntoQtFilters)
{
    const struct
    {
        const char *pipes, *qt;
    } cases[] = {
        {"*.wav", "*.wav (*.wav)"},
        {"*.mid", "*.mid (*.mid)"},
        {"Zenrik file|*.zrk", "Zenrik file (*.zrk)"},
        {"Zenrik file|*.zrk|All|*.*", "Zenrik file (*.zrk);;All (*.*)"},
        {"Sound|*.wav;*.mid", "Sound (*.wav *.mid)"},
        // A label that names its patterns already is the whole filter: "label (label)" would
        // list no file at all.
        {"Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)", "Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)"},
        {"Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)|*.zrk|すべてのﾌｧｲﾙ(*.*)|*.*",
         "Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk);;すべてのﾌｧｲﾙ(*.*)"},
        {"Text(*.txt)|*.zrk", "Text(*.txt) (*.zrk)"}, // a label naming other patterns
        {"(note)", "(note) ((note))"},                // parentheses without a pattern
    };
    for (const auto &c : cases)
        EXPECT_EQ(qtFilterFromPipes(QString::fromUtf8(c.pipes)), QString::fromUtf8(c.qt))
            << c.pipes;
}

} // namespace

namespace {

// Qt's own dialog, driven as a user would: which files it lists, the folder it starts in, and the
// name it hands back.
class QtFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"a.zrk", "b.txt", "c.ZRK"}) {
            ASSERT_TRUE(test_files::writeFile(dir.filePath(QString::fromLatin1(name)), {}));
        }
    }

    // Shows the dialog; while it is open, notes what it lists, types `name` and accepts.
    void run(bool save, const QString &name)
    {
        QTimer::singleShot(0, [&] {
            auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            // A failed step closes the dialog, so the test ends instead of waiting.
            const auto close = qScopeGuard([shown] {
                if (shown->isVisible())
                    shown->reject();
            });
            nativeRefused = shown->testOption(QFileDialog::DontUseNativeDialog);
            folder = shown->directory().absolutePath();
            auto *view = shown->findChild<QListView *>(QStringLiteral("listView"));
            ASSERT_NE(view, nullptr);
            // The folder is read in the background; wait until a.zrk is in.
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed(view).contains("a.zrk"); }, 5000));
            QTest::qWait(50); // nothing else arrives later
            files = listed(view);
            auto *edit = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        if (save)
            dialog.ShowSave(nullptr);
        else
            dialog.ShowOpen(nullptr);
    }

    static QStringList listed(const QListView *view)
    {
        QStringList names;
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    QtFileDialog dialog;
    QStringList files;
    QString folder;
    bool nativeRefused = false;
};

TEST_F(QtFileDialogTest, SaveListsParameterFilesAndAddsNoEndingOfItsOwn)
{
    dialog.Filter = QStringLiteral("Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)");
    dialog.FileName = QStringLiteral("*.zrk");
    dialog.InitDir = dir.path();
    run(true, QStringLiteral("set1"));
    EXPECT_TRUE(nativeRefused);
    EXPECT_EQ(folder, dir.path());
    // Qt's dialog matches without regard to case, as the original platform's did.
    EXPECT_EQ(files, QStringList({"a.zrk", "c.ZRK"})) << files.join(", ").toStdString();
    EXPECT_EQ(dialog.FileName, dir.filePath("set1"));
}

TEST_F(QtFileDialogTest, OpenListsParameterFilesUnderTheFirstFilter)
{
    dialog.Filter = QStringLiteral("Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)|*.zrk|すべてのﾌｧｲﾙ(*.*)|*.*");
    dialog.FileName = QStringLiteral("*.zrk");
    dialog.InitDir = dir.path();
    run(false, QStringLiteral("a.zrk"));
    EXPECT_TRUE(nativeRefused);
    EXPECT_TRUE(files.contains("a.zrk")) << files.join(", ").toStdString();
    EXPECT_FALSE(files.contains("b.txt")) << files.join(", ").toStdString();
    EXPECT_EQ(dialog.FileName, dir.filePath("a.zrk"));
}

} // namespace
