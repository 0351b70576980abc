// Start-up of the server program on generated configurations of 1 000,
// 10 000 and 100 000 emulated tags: time from the process start until its
// endpoint accepts an OPC UA session, and resident memory with that session
// open (polling running). Memory per tag from the difference between the
// smallest and the largest configuration. No figure is asserted.

#include "server_bench.h"

#include <cstdio>
#include <thread>

using namespace ServerBench;

namespace {

struct StartupFigures {
    double seconds = 0;
    long residentKiB = 0;
};

bool MeasureStartup(int tags, StartupFigures& figures)
{
    TempDir home;
    const std::string config = home.Path() + "/bench.cfg";
    const uint16_t port = FreeTcpPort();
    if (!WriteConfig(config, {tags, 1000, port}))
        return false;
    Process server;
    Client client;
    const auto started = Clock::now();
    if (!server.StartServer(config, home.Path()) || !client.Connect(port, std::chrono::seconds(300)))
        return false;
    figures.seconds = SecondsSince(started);
    // Let the polling thread make its first pass over every tag.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.residentKiB = server.ResidentKiB();
    client.Disconnect();
    return server.Stop() == 0;
}

} // namespace

int main()
{
    const int sizes[] = {1000, 10000, 100000};
    StartupFigures figures[3];
    std::printf("%10s %14s %14s\n", "tags", "start-up (s)", "RSS (MiB)");
    for (int i = 0; i < 3; ++i) {
        if (!MeasureStartup(sizes[i], figures[i])) {
            std::fprintf(stderr, "server_startup: the run with %d tags failed\n", sizes[i]);
            return 1;
        }
        std::printf("%10d %14.3f %14.1f\n", sizes[i], figures[i].seconds, figures[i].residentKiB / 1024.0);
        std::fflush(stdout);
    }
    const double perTag = double(figures[2].residentKiB - figures[0].residentKiB) * 1024.0 / (sizes[2] - sizes[0]);
    std::printf("memory per tag: %.0f bytes\n", perTag);
    return 0;
}
