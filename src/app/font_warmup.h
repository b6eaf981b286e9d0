#pragma once

#include <thread>

// Loads the system's font configuration on a thread of its own while the application connects to
// the display. The splash's first text needs it, and on the interface thread it would come after
// the connection instead of beside it. join() waits for it, so the configuration is loaded once;
// call it once the application object exists, before anything draws text. Where the toolkit does
// not read fonts through fontconfig this does nothing.
class FontWarmup
{
public:
    FontWarmup();
    ~FontWarmup(); // joins: a thread still joinable when destroyed would end the process

    void join();

private:
    std::thread thread_;
};
