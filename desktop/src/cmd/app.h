// The application handle every command receives: the subsystems' shared
// state, the threads that run a job to its end, and the way to send events
// to every window. It sits under the subsystems so that a handler needs
// nothing from the program's roof; the roof (app/app.h) owns the objects.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "sys/threads.h"

namespace zr {

using Json = nlohmann::ordered_json;

class Cat;
struct Cluster;
struct QsoDb;

class App {
public:
    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    virtual ~App() = default;

    // Sends an event to every window of the page.
    virtual void emit_all(const std::string& name, const Json& payload) = 0;

    // Called on the window thread just before the process ends: whatever the
    // windows keep only in memory is written out within `limit`.
    virtual void save_before_exit(std::chrono::milliseconds limit) { (void)limit; }

    virtual Cat& cat() = 0;
    virtual QsoDb& qso_db() = 0;
    virtual Cluster& cluster() = 0;
    // The threads of the commands that run on their own, of the alerts
    // played without waiting and of the programs started beside this one.
    virtual Threads& threads() = 0;
    // The worker of the commands that run in the order sent, off the window
    // thread: writes whose order matters (the backup file's appends) and the
    // log reads that must see them.
    virtual Sequence& in_order() = 0;
};

}  // namespace zr
