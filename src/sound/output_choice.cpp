#include "output_choice.h"

#include "pulse_output.h"
#include "sdl_output.h"

#include <QString>
#include <QtGlobal>

std::unique_ptr<OutputDriver> makeOutputDriver()
{
    // SDL_AUDIODRIVER set by the user or a test names one of SDL's drivers.
    if (!qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        return std::make_unique<SdlOutput>();
    auto pulse = std::make_unique<PulseOutput>();
    QString why;
    if (pulse->connect(&why))
        return pulse;
    return std::make_unique<SdlOutput>();
}
