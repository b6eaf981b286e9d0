#include "test_files.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <utility>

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

// The detail view shows each file's name, size and date whole, in a dialog that fits the screen:
// sizes and dates in the system's format are wider than Qt's own samples. (The type comes from
// the MIME database, as long as its authors wrote it: it keeps Qt's width.)
TEST_F(QtFileDialogTest, OpensWideEnoughForEveryColumnOfTheDetailView)
{
    for (const auto &[name, bytes] : {std::pair{"small.zrk", 188}, std::pair{"mid.zrk", 20480},
                                      std::pair{"big.zrk", 1234567}}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(bytes));
    }
    QStringList cut;
    int viewWidth = 0, columnsWidth = 0;
    QRect dialogFrame, screenArea;
    QTimer::singleShot(0, [&] {
        auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        const auto close = qScopeGuard([shown] { shown->reject(); });
        shown->setViewMode(QFileDialog::Detail); // whatever an earlier dialog left in the settings
        auto *view = shown->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        const auto rows = [view] { return view->model()->rowCount(view->rootIndex()); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows() >= 5; }, 5000)); // a, c and the three
        QTest::qWait(50);
        const QHeaderView *header = view->header();
        // What each cell needs, as the view's delegate measures it with its margins.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        for (int row = 0; row < rows(); ++row) {
            for (const int column : {0, 1, 3}) {
                const QModelIndex index = view->model()->index(row, column, view->rootIndex());
                const int needs = view->itemDelegate()->sizeHint(option, index).width();
                if (needs > header->sectionSize(column))
                    cut << QStringLiteral("%1 needs %2, has %3")
                               .arg(index.data().toString())
                               .arg(needs)
                               .arg(header->sectionSize(column));
            }
        }
        viewWidth = view->viewport()->width();
        columnsWidth = header->length();
        dialogFrame = shown->frameGeometry();
        screenArea = shown->screen()->availableGeometry();
    });
    dialog.Filter = QStringLiteral("Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)");
    dialog.FileName = QStringLiteral("*.zrk");
    dialog.InitDir = dir.path();
    dialog.ShowOpen(nullptr);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
    EXPECT_LE(columnsWidth, viewWidth) << "the columns need a scroll bar";
    EXPECT_LE(dialogFrame.width(), screenArea.width());
}

} // namespace
