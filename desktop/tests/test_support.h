// Helpers for the program's tests: private XDG folders and calling a command
// the way the page does (JSON text in, one answer out).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/dispatcher.h"
#include <unistd.h>

namespace zr::test {

// Points the settings and data folders at a fresh temporary tree for the
// life of the object.
class ScopedXdg {
public:
    ScopedXdg() {
        root_ = std::filesystem::temp_directory_path() /
                ("zr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    ~ScopedXdg() { std::filesystem::remove_all(root_); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config" / kIdentifier; }
    std::filesystem::path data() const { return root_ / "data" / kIdentifier; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path root_;
};

struct Called {
    bool known = false;
    bool answered = false;
    Answer answer;
};

// Dispatches `name` with the JSON `args` text as the bridge does; pools run
// the job inline.
inline Called call(App& app, const std::string& name, const std::string& args = "{}") {
    Called out;
    auto inline_exec = [](std::function<void()> job) { job(); };
    Dispatcher d(app, inline_exec, inline_exec);
    out.known = d.dispatch(request_from_text(name, args), [&](Answer a) {
        out.answered = true;
        out.answer = std::move(a);
    });
    return out;
}

}  // namespace zr::test
