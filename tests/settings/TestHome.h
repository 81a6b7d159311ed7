#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tamblor::testing {

// A private home for this test process: HOME, XDG_STATE_HOME and CORVELA_CONFIG_DIR point into a
// fresh temporary folder, set before the first use of Paths (ctest runs each case in its own
// process; Paths are fixed at first use). Removed at exit.
class TestHome final {
public:
    static const TestHome& get()
    {
        static const TestHome home;
        return home;
    }

    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path config;
    std::filesystem::path state;

    // Empties the settings folder and the log folder between the cases of one process.
    void reset() const
    {
        std::error_code error;
        std::filesystem::remove_all(config, error);
        std::filesystem::remove_all(state / "tamblor", error);
        std::filesystem::create_directories(config, error);
    }

private:
    TestHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-test-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        home = root / "home";
        config = root / "config";
        state = root / "state";
        std::filesystem::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::setenv("CORVELA_CONFIG_DIR", config.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    ~TestHome()
    {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};

} // namespace tamblor::testing
