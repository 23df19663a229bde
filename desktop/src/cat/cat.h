// Radio control: the one radio the program talks to at a time, behind the
// common `Rig` interface, the status last read from it, the poll thread that
// reads it and sends "rig-status" to every window when it changes, and the five
// rig commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cat/cat_config.h"
#include "cmd/command.h"
#include "vx/net.h"

namespace zr {

class App;
class Args;
using Json = nlohmann::ordered_json;

inline constexpr const char* kRigNotConnected = "the rig is not connected (Settings > Radio & PTT)";

// The radio status; all false, zero or empty without a radio.
struct RigStatus {
    bool connected = false;
    bool online = false;
    bool tx = false;
    std::uint64_t freq_hz = 0;
    std::string mode;    // as the radio or its back end names it
    std::string name;    // back end and radio, for the operator
    std::string detail;  // why the radio is offline, or empty

    bool operator==(const RigStatus&) const = default;
};

// {connected, online, freq_hz, mode, tx, name, detail}, in this order.
Json rig_status_json(const RigStatus& s);

// One radio back end. Every call blocks until the radio answered, the back
// end's own time-out passed, or the connection's stop flag was set; errors
// are whole sentences for the operator. Destroying a back end closes its
// link to the radio.
class Rig {
public:
    virtual ~Rig() = default;
    virtual std::expected<RigStatus, std::string> status() = 0;
    virtual std::expected<void, std::string> set_freq(std::uint64_t hz) = 0;
    // Upper-sideband data mode; offered by every back end, used by no command.
    virtual std::expected<void, std::string> set_data_mode() = 0;
    virtual std::expected<void, std::string> set_mode(const std::string& mode) = 0;
    virtual std::expected<void, std::string> set_ptt(bool on) = 0;
    // Why the link to the radio broke, in a few words ("connection refused"),
    // once it has; nothing while it holds, or when it was ended by its stop
    // flag. Only a broken link is opened again: a radio that does not answer
    // behind a working link is polled as before.
    virtual std::optional<std::string> link_lost() const { return std::nullopt; }
    // Whether the link was dropped because the peer, which had taken the
    // connection, did not answer in time: it is still there and may answer
    // at any moment, so it is tried again sooner than a peer that is gone.
    virtual bool link_late() const { return false; }
};

// A stop flag that also wakes a poll thread out of its sleep, and a back end
// out of any wait for its radio (a socket, a pipe, a serial port, a reader
// thread), so that ending a connection never waits for a long poll interval
// or a slow radio. Every back end is opened with the connection's flag.
class StopFlag {
public:
    void set();
    bool is_set() const { return flag_.load(); }
    // Sleeps for `d` or until the flag is set; true when it is set.
    bool sleep_for(std::chrono::milliseconds d);
    // Woken once the flag is set: a back end hands it to its socket waits.
    const vx::net::Waker* waker() const { return &waker_; }

private:
    std::atomic<bool> flag_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    vx::net::Waker waker_;
};

inline constexpr const char* kRigConnectEnded = "the radio connection was ended before it was made";
// A radio call that the connection's stop flag ended.
inline constexpr const char* kRigEnded = "the radio connection was ended";

// Why an attempt to open a lost link again failed.
struct ReopenFailure {
    std::string why;  // the attempt's sentence
    // The peer took the connection but did not answer in time.
    bool late = false;
};

// How the poll thread opens a back end again after its link broke.
struct Reopen {
    // What was lost, for the operator: "rigctld at 127.0.0.1:4532".
    std::string what;
    // The address as the back end's own failure sentences name it; the
    // reason is what follows it ("cannot reach rigctld at h:p: reason").
    std::string address;
    // Opens the back end again; empty for a back end that is not reopened.
    std::function<std::expected<std::unique_ptr<Rig>, ReopenFailure>(std::shared_ptr<StopFlag>)> open;
};

// The Reopen for the back end `cfg.kind` names; none for OmniRig, whose
// bridge reports its radio's state by itself.
Reopen reopen_for(const CatConfig& cfg, const std::filesystem::path& bridge_dir);

// The longest pause between two attempts to open a lost link again.
inline constexpr std::chrono::milliseconds kReconnectPauseCap{5000};

// The pause before the next attempt to open a lost link again, after
// `failed` attempts failed since it was lost (0 before the first): 1 s,
// doubled for every failed attempt, at most kReconnectPauseCap. When the
// last failure was a peer that took the connection but answered too late
// (`late`), the poll interval (within the same cap): its own time-out
// already spaced the attempts, and it may answer at any moment.
std::chrono::milliseconds reconnect_pause(int failed, bool late, std::chrono::milliseconds interval);

// "lost rigctld at 127.0.0.1:4532: connection refused; trying again": `why`
// is a back end's link_lost() or the failure of an attempt to reopen it.
std::string lost_link_text(const Reopen& r, const std::string& why);

// What the rig slot holds while a radio is connected.
struct ActiveRig {
    // Empty while a broken link is being opened again; `lost` says why.
    std::unique_ptr<Rig> rig;
    std::string lost;
    std::shared_ptr<StopFlag> stop;
    std::uint64_t id = 0;  // which connection this is
};

// Every call into a back end is made under this lock, so radio calls never
// overlap.
struct RigSlot {
    std::mutex mu;
    std::optional<ActiveRig> active;
};

struct StatusStore {
    // Keeps "store the status, send it" pairs in one order, so the page never
    // receives an older status after a newer one. Taken before `mu`.
    std::mutex publish;
    std::mutex mu;
    RigStatus status;
    std::uint64_t live = 0;  // the connection allowed to publish; 0 for none
};

// Poll interval: poll_s limited to 0.15..30 s, in whole milliseconds.
std::chrono::milliseconds poll_interval(double poll_s);

// Who opens a back end: the operator's connect, or the poll thread taking a
// lost link back. A connect opens a rigctld connection again when the server
// drops it before answering (rigctld itself does now and then); a retake
// makes one attempt and keeps its own pauses between attempts.
enum class OpenFor { Connect, Retake };

// Opens the back end `cfg.kind` names and proves the radio answers; setting
// `stop` ends the attempt and, later, every wait of the back end.
// `late`, when given, is set when the failure was a peer that took the
// connection but did not answer in time.
std::expected<std::unique_ptr<Rig>, std::string> open_backend(const CatConfig& cfg,
                                                              const std::filesystem::path& bridge_dir,
                                                              std::shared_ptr<StopFlag> stop, OpenFor why,
                                                              bool* late = nullptr);

// Sends "rig-status" with `s` to every window; a failure to send is ignored.
void emit_rig_status(App& app, const RigStatus& s);

// The body of a connection's poll thread; it opens the back end again
// through `reopen` when its link broke.
void cat_poll_thread(std::shared_ptr<StopFlag> stop, std::chrono::milliseconds interval,
                     std::shared_ptr<RigSlot> slot, std::shared_ptr<StatusStore> store, App& app,
                     std::uint64_t id, Reopen reopen);

class Cat {
public:
    Cat() = default;
    ~Cat();
    Cat(const Cat&) = delete;
    Cat& operator=(const Cat&) = delete;

    // Ends the current connection, opens the back end of `cfg`, installs it,
    // reads and stores the first status and starts polling. Connects run one
    // at a time.
    std::expected<RigStatus, std::string> connect(App& app, const CatConfig& cfg,
                                                  const std::filesystem::path& bridge_dir);
    // As connect, with a back end that is already open; `stop` is the flag
    // the back end was opened with, if any.
    std::expected<RigStatus, std::string> install(App& app, std::unique_ptr<Rig> rig,
                                                  std::chrono::milliseconds interval,
                                                  std::shared_ptr<StopFlag> stop = nullptr, Reopen reopen = {});
    // Ends the current connection, if any, and sends the default status. A
    // connect under way is ended too (it answers kRigConnectEnded or its back
    // end's text), without waiting for the radio.
    void disconnect(App& app);
    // Ends the current connection without sending anything: for the end of
    // the program, before the windows and the event path go away.
    void shutdown();

    RigStatus status() const;
    std::expected<RigStatus, std::string> query_status();
    std::expected<void, std::string> set_freq(std::uint64_t hz);
    std::expected<void, std::string> set_mode(const std::string& mode);
    // Callable from any thread; the quit path releases the transmitter with it.
    std::expected<void, std::string> set_ptt(bool on);

private:
    // These need conn_mu_ held.
    std::expected<RigStatus, std::string> install_locked(App& app, std::unique_ptr<Rig> rig,
                                                         std::chrono::milliseconds interval,
                                                         std::shared_ptr<StopFlag> stop, Reopen reopen);
    void end_connection();
    void publish_default(App* app);
    // Takes conn_mu_ for a disconnect: ends what a connect holding it waits for.
    std::unique_lock<std::timed_mutex> lock_for_disconnect();
    // Sets and forgets the stop flag of the connection made or in use.
    void stop_live();
    // The installed back end, or why there is none; needs slot_->mu held.
    std::expected<Rig*, std::string> rig_locked();

    std::shared_ptr<RigSlot> slot_ = std::make_shared<RigSlot>();
    std::shared_ptr<StatusStore> store_ = std::make_shared<StatusStore>();
    std::timed_mutex conn_mu_;  // serialises connect, disconnect and shutdown
    std::mutex stop_mu_;        // guards live_stop_; never held with another lock
    std::shared_ptr<StopFlag> live_stop_;
    std::thread poll_;
    std::uint64_t next_id_ = 0;
};

// The five rig commands.
Answer cmd_cat_connect(App& app, const Args& args);
Answer cmd_cat_disconnect(App& app, const Args& args);
Answer cmd_cat_status(App& app, const Args& args);
Answer cmd_cat_set_freq(App& app, const Args& args);
Answer cmd_cat_set_mode(App& app, const Args& args);

}  // namespace zr
