#include "settings/Config.h"
#include "settings/Log.h"
#include "settings/Paths.h"

#include <fmt/format.h>

#include <exception>

int main()
{
    using namespace tamblor;
    Log::info("Tamblor starting");
    int status = 0;
    try {
        (void)Config::load();
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't load config.json: ") + failure.what());
        fmt::print(stderr, "Couldn't load config.json: {}\n", failure.what());
        status = 1;
    }
    fmt::print("Settings: {}\nLog: {}\n", Paths::configFile().string(), Paths::logFile().string());
    return status;
}
