// The bell: the pixel picture, the same figures drawn for denser screens, and the desktop's
// small icons made from it.
#include "ui/bell_icon.h"

#include <QPixmap>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage picture(qreal ratio = 1)
{
    return bellPicture(ratio).toImage().convertToFormat(QImage::Format_ARGB32);
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
}

class BellIconSize : public ::testing::TestWithParam<int>
{
};

TEST_P(BellIconSize, IsSquareWithAClearBackgroundAndTheYellowBell)
{
    const int size = GetParam();
    const QImage icon = bellIcon(size);
    ASSERT_EQ(icon.width(), size);
    ASSERT_EQ(icon.height(), size);
    EXPECT_TRUE(icon.hasAlphaChannel());
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
        EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << "corner " << corner.x() << "," << corner.y();
    // The bell's body left of its shade: (11, 16) in the picture.
    const QColor body = icon.pixelColor(11 * size / 32, 16 * size / 32);
    EXPECT_EQ(body.alpha(), 255);
    EXPECT_GT(body.red(), 200);
    EXPECT_GT(body.green(), 200);
    EXPECT_LT(body.blue(), 60);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BellIconSize, ::testing::ValuesIn(pixelBellIconSizes.toVector()));

TEST(BellIcon, At32ItIsThePicturePixelForPixel)
{
    EXPECT_EQ(bellIcon(32), picture());
}

// The reduction keeps the picture: averaged over each of its pixels' areas, 16 stays close to
// the 32 x 32 picture (a shifted, flipped or cut bell would not).
TEST(BellIcon, TheReductionStaysCloseToThePicture)
{
    const QImage source = picture();
    // The limit sits well below what the same picture upside down gives (0.14).
    const QImage back =
        bellIcon(16).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double difference = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            difference += std::abs(qAlpha(source.pixel(x, y)) - qAlpha(back.pixel(x, y))) / 255.0;
    EXPECT_LT(difference / (32 * 32), 0.09);
}

// On a denser screen the bell is the same picture with more pixels: 32 x 32 device-independent
// pixels, the device pixel at the middle of each of them the colour of the pixel bell there
// (but along the figures' edges, where the smooth drawing blends), and drawn anew rather than
// the 32 x 32 bitmap enlarged in blocks.
TEST(BellPicture, OnDenserScreensIsTheSamePictureWithMorePixels)
{
    const QImage pixels = picture();
    const struct
    {
        qreal ratio;
        int side;
    } cases[] = {{1.5, 48}, {2, 64}, {3, 96}};
    for (const auto [ratio, side] : cases) {
        const QPixmap dense = bellPicture(ratio);
        EXPECT_EQ(dense.devicePixelRatio(), ratio);
        EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(32, 32)) << "ratio " << ratio;
        const QImage image = dense.toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side)) << "ratio " << ratio;

        int unlike = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = int((x + 0.5) * ratio);
                const int dy = int((y + 0.5) * ratio);
                unlike += distance(image.pixel(dx, dy), pixels.pixel(x, y)) > 96;
            }
        // Along the outline the smooth drawing blends (30 to 50 pixels differ); the same bell one
        // pixel off or upside down differs in 120 or more.
        EXPECT_LT(unlike, 80) << "ratio " << ratio;

        const QImage blocks =
            pixels.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        int smooth = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                smooth += image.pixel(x, y) != blocks.pixel(x, y);
        EXPECT_GT(smooth, side * 2) << "ratio " << ratio << ": the pixel bell enlarged";
    }
}

TEST(BellPicture, AtOneIsThePixelBell)
{
    const QPixmap plain = bellPicture(1);
    EXPECT_EQ(plain.size(), QSize(32, 32));
    EXPECT_EQ(plain.devicePixelRatio(), 1);
    // Sixteen-colour pixels, unsmoothed: every pixel fully clear or fully one colour.
    const QImage image = picture();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            EXPECT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
        }
    // The outline's top, the crown, the shade and the clapper where the drawing puts them.
    const struct
    {
        int x, y;
        QRgb colour;
    } at[] = {{16, 3, qRgb(0, 0, 0)},
              {15, 2, qRgb(255, 255, 255)},
              {21, 15, qRgb(128, 128, 0)},
              {11, 16, qRgb(255, 255, 0)},
              {16, 27, qRgb(128, 0, 0)}};
    for (const auto &p : at)
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

} // namespace
