#include "font_warmup.h"

#include <system_error>

#ifdef ZENRIK_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontWarmup::FontWarmup()
{
#ifdef ZENRIK_HAVE_FONTCONFIG
    // fontconfig keeps one current configuration, set once with an atomic exchange: whichever
    // thread asks first loads it, and a later FcInit on the interface thread finds it there.
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to be had (a limit on processes): Qt loads it on the interface thread.
    }
#endif
}

FontWarmup::~FontWarmup()
{
    join();
}

void FontWarmup::join()
{
    if (thread_.joinable())
        thread_.join();
}
