// The desktop's bell icons: one design with the program's 32 x 32 bell picture at every size.
#include "ui/bell_icon.h"

#include <QPixmap>
#include <gtest/gtest.h>

namespace {

QImage picture()
{
    return bellPicture().toImage().convertToFormat(QImage::Format_ARGB32);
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

INSTANTIATE_TEST_SUITE_P(Sizes, BellIconSize, ::testing::ValuesIn(bellIconSizes.toVector()));

// At 32 and its multiples every pixel of the picture becomes one uniform block of its colour.
TEST(BellIcon, MultiplesOf32ShowThePicturePixelForPixel)
{
    const QImage source = picture();
    for (const int size : {32, 64, 128, 256}) {
        const QImage icon = bellIcon(size);
        const int block = size / 32;
        int wrong = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                wrong += icon.pixel(x, y) != source.pixel(x / block, y / block);
        EXPECT_EQ(wrong, 0) << "size " << size;
    }
}

// The reductions keep the picture: averaged over each of its pixels' areas, 16 and 48 stay
// close to the 32 x 32 picture (a shifted, flipped or cut bell would not).
TEST(BellIcon, ReductionsStayCloseToThePicture)
{
    const QImage source = picture();
    // The limits sit well below what the same picture upside down gives (0.14 and 0.12).
    const struct
    {
        int size;
        double limit;
    } cases[] = {{16, 0.09}, {48, 0.05}};
    for (const auto [size, limit] : cases) {
        const QImage back =
            bellIcon(size).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb a = source.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                difference += std::abs(qAlpha(a) - qAlpha(b)) / 255.0;
            }
        EXPECT_LT(difference / (32 * 32), limit) << "size " << size;
    }
}

} // namespace
