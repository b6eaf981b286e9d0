// A line edit that paints itself opaque over its parent's plain colour must look, pixel for
// pixel, as the same line edit painted the ordinary way, also after each change that alters its
// panel (its kept picture must then be drawn anew).
#include "ui/opaque_field.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A plain green plane with one field on it, as the main window's clock lies on its client area.
struct Plane
{
    explicit Plane(QWidget *parent, QPoint at, bool opaque) : plane(new QWidget(parent))
    {
        plane->setGeometry(QRect(at, QSize(120, 50)));
        QPalette pal = plane->palette();
        pal.setColor(QPalette::Window, QColor(0, 192, 0));
        plane->setPalette(pal);
        plane->setAutoFillBackground(true);
        field = new QLineEdit(QStringLiteral("00:00:00"), plane);
        field->setGeometry(10, 10, 90, 28);
        QFont font = field->font();
        font.setBold(true);
        field->setFont(font);
        if (opaque)
            paintOpaqueOnPlainParent(field);
    }
    // The plane as the window system was last given it: what its repaints left there.
    QImage picture() const
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QPoint at = plane->mapTo(plane->window(), QPoint());
        return plane->screen()
            ->grabWindow(plane->window()->winId(), at.x(), at.y(), plane->width(), plane->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QWidget *plane;
    QLineEdit *field = nullptr;
};

// One change made alike to both fields, by name.
struct Change
{
    const char *name;
    std::function<void(Plane &)> apply;
};

void PrintTo(const Change &change, std::ostream *out)
{
    *out << change.name;
}

class OpaqueFieldChange : public ::testing::TestWithParam<Change>
{
};

TEST_P(OpaqueFieldChange, LooksAsTheOrdinaryFieldBeforeAndAfter)
{
    QWidget window;
    window.resize(260, 60);
    Plane plain(&window, QPoint(0, 0), false);
    Plane opaque(&window, QPoint(130, 0), true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Neither field has the focus (the window would give it to the first).
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    ASSERT_EQ(plain.picture(), opaque.picture()) << "before " << GetParam().name;

    GetParam().apply(plain);
    GetParam().apply(opaque);
    const QImage expected = plain.picture();
    const QImage shown = opaque.picture();
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OpaqueFieldChange,
    ::testing::Values(Change{"new text",
                             [](Plane &p) { p.field->setText(QStringLiteral("12:34:56")); }},
                      Change{"disabled", [](Plane &p) { p.field->setEnabled(false); }},
                      Change{"no frame", [](Plane &p) { p.field->setFrame(false); }},
                      Change{"wider", [](Plane &p) { p.field->resize(110, 30); }},
                      Change{"parent's colour",
                             [](Plane &p) {
                                 QPalette pal = p.plane->palette();
                                 pal.setColor(QPalette::Window, QColor(192, 255, 192));
                                 p.plane->setPalette(pal);
                             }},
                      Change{"field's base colour",
                             [](Plane &p) {
                                 QPalette pal = p.field->palette();
                                 pal.setColor(QPalette::Base, QColor(255, 255, 192));
                                 p.field->setPalette(pal);
                             }}),
    [](const ::testing::TestParamInfo<Change> &change) {
        std::string name;
        for (const char c : std::string(change.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

// The focus frame is the style's own: drawn when the field takes the focus, gone when it leaves.
TEST(OpaqueField, FollowsTheFocusFrameInAndOut)
{
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a caret that does not blink, the same in every picture
    QWidget window;
    window.resize(260, 60);
    Plane plain(&window, QPoint(0, 0), false);
    Plane opaque(&window, QPoint(130, 0), true);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage unfocused = opaque.picture();

    plain.field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.field->hasFocus(); }));
    const QImage plainFocused = plain.picture();
    opaque.field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opaque.field->hasFocus(); }));
    EXPECT_NE(opaque.picture(), unfocused) << "the focus frame is not drawn";
    EXPECT_EQ(opaque.picture(), plainFocused);

    opaque.field->clearFocus();
    EXPECT_EQ(opaque.picture(), unfocused);
    QApplication::setCursorFlashTime(flashTime);
}

} // namespace
