#include "sound/sdl_output.h"

#include "scoped_environment.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class Silence final : public MixSource
{
public:
    void mix(qint64, qint16 *out, int frames) override { std::memset(out, 0, size_t(frames) * 4); }
    qint64 endFrame() const override { return 0; }
};

class NoEvents final : public OutputEvents
{
public:
    void outputFlowing(qint64) override {}
    void outputLost(const QString &) override {}
};

struct SdlDriverCase
{
    const char *sdlDriver;
    const char *name;
};

class SdlOutputAbilities : public ::testing::TestWithParam<SdlDriverCase>
{
};

// SDL's drivers that speak to no sound server: the devices hold such an output open only the
// usual short while between cues, and the mixer places each change after what SDL has mixed.
TEST_P(SdlOutputAbilities, ADriverWithoutAServerMixesJustInTimeAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedEnvironment driver("SDL_AUDIODRIVER", QByteArray(GetParam().sdlDriver));
    ScopedEnvironment file("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath("out.raw")));
    SdlOutput output;
    Silence source;
    NoEvents events;
    QString why;
    ASSERT_TRUE(output.open(source, events, &why)) << why.toStdString();
    EXPECT_EQ(output.name(), QLatin1String(GetParam().name));
    EXPECT_TRUE(output.mixesJustInTime());
    EXPECT_FALSE(output.goesThroughServer());
    output.close();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlOutputAbilities,
                         ::testing::Values(SdlDriverCase{"dummy", "SDL dummy"},
                                           SdlDriverCase{"disk", "SDL disk"}),
                         [](const ::testing::TestParamInfo<SdlDriverCase> &driver) {
                             return std::string(driver.param.sdlDriver);
                         });

} // namespace
