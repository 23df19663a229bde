// The application handle the commands receive: the shared state objects, the
// program's folders and the way to send events to every window.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "log/qso_db_state.h"
#include "sys/threads.h"

namespace zr {

using Json = nlohmann::ordered_json;

inline constexpr const char* kProductName = "ZOR ZE Riruru";
inline constexpr const char* kVersion = "0.0.8";
inline constexpr const char* kIdentifier = "com.quorvex.zeriruru";

class App {
public:
    App();
    virtual ~App();

    // Sends an event to every window of the page.
    virtual void emit_all(const std::string& name, const Json& payload) = 0;

    // Called on the window thread just before the process ends: whatever the
    // windows keep only in memory is written out within `limit`.
    virtual void save_before_exit(std::chrono::milliseconds limit) { (void)limit; }

    Cat& cat() { return *cat_; }
    QsoDb& qso_db() { return *qso_db_; }
    Cluster& cluster() { return *cluster_; }
    // The threads of the commands that run on their own and of the alerts
    // played without waiting.
    Threads& threads() { return threads_; }
    // The worker of the commands whose writes must land in the order sent
    // (the backup file's appends), off the window thread.
    Sequence& in_order() { return in_order_; }

    // Stops and joins every thread that uses this object: the ordered
    // writes (run to their end first), the commands' and alerts' threads, the radio's poll thread and the cluster readers. Some
    // of them send events through emit_all, so every derived class calls
    // this first in its destructor; later calls do nothing.
    void shutdown();

private:
    std::unique_ptr<Cat> cat_;
    std::unique_ptr<QsoDb> qso_db_;
    std::unique_ptr<Cluster> cluster_;
    Threads threads_;
    Sequence in_order_;
};

// An App without windows, for tools and tests: events are dropped.
class HeadlessApp : public App {
public:
    ~HeadlessApp() override { shutdown(); }
    void emit_all(const std::string&, const Json&) override {}
};

}  // namespace zr
