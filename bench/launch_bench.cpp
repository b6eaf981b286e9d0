// How soon the program shows something: from the exec of the built program under an X server
// (DISPLAY) to the splash's window being mapped and painted, and to the main window's, beside
// the same figure for a program that only shows one empty window. Each window is seen from the
// X server's own MapNotify events, then a tight poll of one of its pixels until it has its
// colour. Median of five launches each. The floor runs twice: bare, and with one line of text.
//
//   launch_bench ZENRIK LAUNCH_FLOOR
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr int runs = 5;
constexpr long long giveUpNs = 15'000'000'000;

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};
const Rgb splashGreen{192, 255, 192};
const Rgb mainGreen{0, 192, 0};

long long monoNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One pixel of a window, or nothing while it cannot be read (not yet viewable).
std::optional<Rgb> pixel(xcb_connection_t *c, xcb_window_t w, int x, int y)
{
    const auto cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u);
    xcb_get_image_reply_t *reply = xcb_get_image_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<Rgb> result;
    if (xcb_get_image_data_length(reply) >= 3 && reply->depth >= 24) {
        const uint8_t *d = xcb_get_image_data(reply);
        result = Rgb{d[2], d[1], d[0]}; // BGRX
    }
    std::free(reply);
    return result;
}

struct Mapped
{
    xcb_window_t id;
    int width, height;
};

struct Launch
{
    double splashMs = -1; // a window showing the splash's light green
    double mainMs = -1;   // a window showing the main window's green
};

// Starts `program`, waits until `wanted` windows are painted (one light green, and with
// wantMain one green too), then ends it.
Launch launch(xcb_connection_t *c, const char *program, bool wantMain, const char *arg = nullptr)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    }
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(arg), nullptr};

    Launch result;
    std::vector<Mapped> mapped;
    const long long t0 = monoNs();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "launch_bench: cannot start %s: %s\n", program, std::strerror(errno));
        return result;
    }
    const auto done = [&] { return result.splashMs >= 0 && (!wantMain || result.mainMs >= 0); };
    while (!done() && monoNs() - t0 < giveUpNs) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
                xcb_get_geometry_reply_t *g =
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), nullptr);
                if (g) {
                    mapped.push_back({map->window, g->width, g->height});
                    std::free(g);
                }
            }
            std::free(ev);
        }
        const double nowMs = double(monoNs() - t0) / 1e6;
        for (const Mapped &m : mapped) {
            // The splash: light green just inside its frame; the main window: green at the
            // bottom left of its client area.
            if (result.splashMs < 0 && pixel(c, m.id, m.width / 2, 10) == splashGreen)
                result.splashMs = nowMs;
            if (wantMain && result.mainMs < 0 && pixel(c, m.id, 2, m.height - 2) == mainGreen)
                result.mainMs = nowMs;
        }
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&pfd, 1, mapped.empty() ? 5 : 0);
    }
    kill(pid, SIGKILL); // the sound library holds SIGTERM for an event nobody reads
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: launch_bench ZENRIK LAUNCH_FLOOR\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "launch_bench: no X server (DISPLAY)\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> floor, floorText, splash, main;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const Launch f = launch(c, argv[2], false);
        const Launch ft = launch(c, argv[2], false, "text");
        const Launch z = launch(c, argv[1], true);
        ok = ok && f.splashMs >= 0 && ft.splashMs >= 0 && z.splashMs >= 0 && z.mainMs >= 0;
        floor.push_back(f.splashMs);
        floorText.push_back(ft.splashMs);
        splash.push_back(z.splashMs);
        main.push_back(z.mainMs);
    }
    xcb_disconnect(c);
    if (!ok) {
        std::fprintf(stderr, "launch_bench: a window did not appear\n");
        return 1;
    }
    std::printf("launch_floor_ms %.1f ms\n", median(floor));
    // The same window with one line of text: the fonts' first use, which the splash cannot skip.
    std::printf("launch_floor_text_ms %.1f ms\n", median(floorText));
    std::printf("launch_to_splash_ms %.1f ms\n", median(splash));
    std::printf("launch_to_main_ms %.1f ms\n", median(main));
    return 0;
}
