// The OmniRig bridge: the request-reply exchange over two socket ends, and
// the whole bridge over a real child process: a stand-in for PowerShell
// (tests/peers/omnirig-standin) speaking the line protocol, including ones
// that never answer, die, or write garbage. Every failure must end with the
// bridge's texts and leave no thread or child.
#include <dirent.h>

#include <future>

#include "cat/backends/omnirig.h"
#include "cat/cat_test_support.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string err_of(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

std::string status_text(const std::expected<RigStatus, std::string>& s) {
    return s ? rig_status_json(*s).dump() : s.error();
}

int thread_count() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// True when no process with this pid exists any more (a zombie still does).
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A bridge over two socket pairs; the test plays the script on the other
// ends.
struct Wire {
    int script_in = -1;   // what the bridge writes
    int script_out = -1;  // what the bridge reads
    std::unique_ptr<OmniRigBridge> bridge;

    explicit Wire(BridgeTimeouts t = {5000ms, 300ms, 0ms, 0ms}) {
        int a[2], b[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b), 0);
        script_in = a[1];
        script_out = b[1];
        bridge = std::make_unique<OmniRigBridge>(a[0], b[0], t);
        bridge->set_name("OmniRig rig 1 IC-7300");
    }
    ~Wire() {
        bridge.reset();
        ::close(script_in);
        ::close(script_out);
    }
    void say(const std::string& s) { ASSERT_EQ(::send(script_out, s.data(), s.size(), 0), (ssize_t)s.size()); }
    std::string heard() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(script_in, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, n);
        return out;
    }
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A Windows folder with PowerShell stand-ins: the 32-bit one under
// SystemRoot, and optionally a "powershell.exe" on the program search path.
// Every stand-in appends its pid to one file, and each request it reads to
// another.
class FakeWindows {
public:
    FakeWindows()
        : root_(fs::temp_directory_path() / ("zr-omnirig-" + std::to_string(::getpid()))),
          system_root_("SystemRoot", (root_ / "Windows").string()),
          path_("PATH", std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "Windows");
    }
    ~FakeWindows() { fs::remove_all(root_); }

    // The 32-bit PowerShell, acting in `mode`.
    void syswow64(const std::string& mode) {
        write_standin(root_ / "Windows" / "SysWOW64" / "WindowsPowerShell" / "v1.0", mode);
    }
    // A "powershell.exe" first on the search path, acting in `mode`.
    void on_path(const std::string& mode) {
        write_standin(root_ / "bin", mode);
        ::setenv("PATH", ((root_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    std::vector<pid_t> pids() {
        std::vector<pid_t> out;
        std::istringstream in(zr_test::slurp(root_ / "pids"));
        for (pid_t p; in >> p;) out.push_back(p);
        return out;
    }
    bool all_gone() {
        auto ps = pids();
        return !ps.empty() && std::all_of(ps.begin(), ps.end(), gone);
    }
    fs::path bridge_dir() const { return root_ / "data" / "bridge"; }
    // The requests the stand-ins have read, one a line.
    std::string heard() const { return zr_test::slurp(root_ / "heard"); }

private:
    void write_standin(const fs::path& dir, const std::string& mode) {
        fs::create_directories(dir);
        auto exe = dir / "powershell.exe";
        std::ofstream(exe) << "#!/bin/sh\nOMNIRIG_STANDIN=" << mode << " OMNIRIG_STANDIN_PIDS='"
                           << (root_ / "pids").string() << "' OMNIRIG_STANDIN_HEARD='" << (root_ / "heard").string()
                           << "' exec sh '" << ZR_SOURCE_DIR
                           << "/tests/peers/omnirig-standin/omnirig_standin.sh' \"$@\"\n";
        fs::permissions(exe, fs::perms::owner_all);
    }
    fs::path root_;
    ScopedEnv system_root_;
    ScopedEnv path_;
};

// Short waits for the failure cases.
constexpr BridgeTimeouts kQuick{600ms, 600ms, 300ms, 2000ms};

}  // namespace

TEST(OmniRigWire, RequestsAndTheirReplies) {
    struct Case {
        std::function<std::expected<void, std::string>(OmniRigBridge&)> op;
        const char* reply;
        const char* sent;
        const char* error;
    };
    const Case cases[] = {
        {[](OmniRigBridge& b) { return b.set_freq(14074000); }, "OK\r\n", "FREQ 14074000\n", ""},
        {[](OmniRigBridge& b) { return b.set_freq(3000000000); },
         "ERR Cannot convert value \"3000000000\" to type \"System.Int32\".\n", "FREQ 3000000000\n",
         "OmniRig: Cannot convert value \"3000000000\" to type \"System.Int32\"."},
        {[](OmniRigBridge& b) { return b.set_mode("USB"); }, "OK\n", "MODE 33554432\n", ""},
        {[](OmniRigBridge& b) { return b.set_mode("LSB"); }, "OK\n", "MODE 67108864\n", ""},
        {[](OmniRigBridge& b) { return b.set_mode("CW"); }, "OK\n", "MODE 8388608\n", ""},
        {[](OmniRigBridge& b) { return b.set_mode("AM"); }, "OK\n", "MODE 536870912\n", ""},
        {[](OmniRigBridge& b) { return b.set_mode("FM"); }, "  OK  \n", "MODE 1073741824\n", ""},
        {[](OmniRigBridge& b) { return b.set_data_mode(); }, "OK\n", "MODE 134217728\n", ""},
        {[](OmniRigBridge& b) { return b.set_ptt(true); }, "OKAY\n", "PTT 1\n", "OKAY"},
        {[](OmniRigBridge& b) { return b.set_ptt(false); }, "ERR unknown command\n", "PTT 0\n", "OmniRig: unknown command"},
        {[](OmniRigBridge& b) { return b.set_mode("DATA-U"); }, "", "", "unknown mode DATA-U"},
        {[](OmniRigBridge& b) { return b.set_mode("usb"); }, "", "", "unknown mode usb"},
        {[](OmniRigBridge& b) { return b.set_ptt(true); }, "", "PTT 1\n", "no answer from the bridge to 'PTT'"},
    };
    for (const auto& c : cases) {
        Wire w;
        w.say(c.reply);
        EXPECT_EQ(err_of(c.op(*w.bridge)), c.error) << c.sent;
        EXPECT_EQ(w.heard(), c.sent);
    }
}

TEST(OmniRigWire, LateRepliesAreDiscardedAndBadBytesEndTheReader) {
    Wire w;
    // A reply that came after its request had given up waits in the queue;
    // the next exchange drops it before it sends.
    w.say("STAT 4 7000000 67108864 0 late\n");
    ASSERT_TRUE(eventually([&] { return w.bridge->waiting_lines() == 1; }));
    std::thread script([&] {
        std::string got;
        char c;
        while (got.find('\n') == std::string::npos && ::recv(w.script_in, &c, 1, 0) == 1) got += c;
        w.say("STAT 4 14074000 33554432 0 on_time\n");
    });
    auto s = w.bridge->status();
    script.join();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->freq_hz, 14074000u);
    EXPECT_EQ(s->detail, "on time");
    EXPECT_EQ(s->name, "OmniRig rig 1 IC-7300");

    // A line that is not UTF-8 ends the reader: this exchange and every
    // later one find no answer.
    w.say("STAT 4 \xff\xfe 0 0\n");
    EXPECT_EQ(w.bridge->status().error(), "no answer from the bridge to 'STAT'");
    w.say("OK\n");
    EXPECT_EQ(err_of(w.bridge->set_freq(7000000)), "no answer from the bridge to 'FREQ'");
}

TEST(OmniRigBridge, ConnectsThroughThe32BitPowerShellAndFollowsTheRig) {
    ScopedXdg xdg;
    FakeWindows win;
    win.syswow64("radio");
    const int threads = thread_count();
    RecordingApp app;
    auto first = run_cat(app, "cat_connect", R"({"cfg":{"kind":"omnirig","omnirig_rig":5,"poll_s":0.15}})");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->dump(), R"({"connected":true,"online":true,"freq_hz":14074000,"mode":"USB","tx":false,)"
                             R"j("name":"OmniRig rig 2 IC-7300 (Rig 2)","detail":"On-line (simulated)"})j");

    // The script is written where the bridge runs it from: ASCII, line
    // feeds only, no byte-order mark.
    auto script = zr_test::slurp(xdg.data() / "bridge" / "omnirig_bridge.ps1");
    EXPECT_EQ(script, omnirig_bridge_script());
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return c > 0 && c < 0x7f; }));
    EXPECT_NE(script.find("OmniRig.OmniRigX"), std::string::npos);

    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7030000})")->is_null());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 7030000; }));
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"CW"})")->is_null());
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["mode"] == "CW"; }));
    ASSERT_TRUE(app.cat().set_ptt(true));
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["tx"] == true; }));
    ASSERT_TRUE(app.cat().set_ptt(false));
    EXPECT_EQ(run_cat(app, "cat_set_freq", R"({"hz":3000000000})").error(),
              "OmniRig: Cannot convert value \"3000000000\" to type \"System.Int32\". Error: \"Value was either too "
              "large or too small for an Int32.\"");
    EXPECT_EQ(run_cat(app, "cat_set_mode", R"({"mode":"DATA-U"})").error(), "unknown mode DATA-U");

    ASSERT_TRUE(run_cat(app, "cat_disconnect")->is_null());
    EXPECT_TRUE(win.all_gone());
    EXPECT_EQ(thread_count(), threads);

    // Rig 0 counts as rig 1.
    auto again = run_cat(app, "cat_connect", R"({"cfg":{"kind":"omnirig","omnirig_rig":0}})");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["name"], "OmniRig rig 1 IC-7300 (Rig 1)");
    ASSERT_TRUE(run_cat(app, "cat_disconnect")->is_null());
    EXPECT_TRUE(win.all_gone());
}

TEST(OmniRigBridge, NoPowerShellOnThisMachine) {
    ScopedXdg xdg;
    ScopedEnv no_root("SystemRoot", std::nullopt);
    RecordingApp app;
    auto r = run_cat(app, "cat_connect", R"({"cfg":{"kind":"omnirig"}})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot start powershell.exe: No such file or directory (os error 2)");
    EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    EXPECT_TRUE(fs::exists(xdg.data() / "bridge" / "omnirig_bridge.ps1"));
}

TEST(OmniRigBridge, EachCandidateInTurnAndTheLastOnesFailure) {
    ScopedXdg xdg;
    FakeWindows win;
    win.syswow64("refuse");
    {
        auto r = open_omnirig(1, win.bridge_dir(), kQuick);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "cannot start powershell.exe: No such file or directory (os error 2)");
        EXPECT_EQ(win.pids().size(), 1u);
        EXPECT_TRUE(win.all_gone());
    }
    win.on_path("radio");
    auto r = open_omnirig(1, win.bridge_dir(), kQuick);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(win.pids().size(), 3u);
    auto s = (*r)->status();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->name, "OmniRig rig 1 IC-7300 (Rig 1)");
    r->reset();
    EXPECT_TRUE(win.all_gone());
}

TEST(OmniRigBridge, FailedConnectsLeaveNoThreadOrChild) {
    ScopedXdg xdg;
    const std::pair<const char*, const char*> cases[] = {
        {"refuse", "OmniRig: Class not registered"},
        {"silent", "no answer from the bridge to 'INIT'"},
        {"garbage", "OmniRig bridge said: Windows PowerShell Copyright (C) Microsoft"},
    };
    for (auto [mode, error] : cases) {
        FakeWindows win;
        win.syswow64(mode);
        win.on_path(mode);
        const int threads = thread_count();
        auto r = open_omnirig(1, win.bridge_dir(), kQuick);
        ASSERT_FALSE(r) << mode;
        EXPECT_EQ(r.error(), error);
        EXPECT_EQ(win.pids().size(), 2u) << mode;
        EXPECT_TRUE(win.all_gone()) << mode;
        EXPECT_EQ(thread_count(), threads) << mode;
    }
}

TEST(OmniRigBridge, ABridgeThatFailsAfterConnecting) {
    ScopedXdg xdg;
    struct Case {
        const char* mode;
        std::vector<std::function<std::string(Rig&)>> calls;
        std::vector<std::vector<std::string>> errors;  // each call: the texts it may answer
    };
    auto status = [](Rig& r) { return status_text(r.status()); };
    auto key = [](Rig& r) { return err_of(r.set_ptt(true)); };
    auto tune = [](Rig& r) { return err_of(r.set_freq(7030000)); };
    const Case cases[] = {
        // Dies mid-exchange: the waiting request learns at once; later ones
        // cannot be written or find no reader.
        {"dies", {status, tune},
         {{"no answer from the bridge to 'STAT'"},
          {"bridge write failed: Broken pipe (os error 32)", "no answer from the bridge to 'FREQ'"}}},
        {"junk", {status, key},
         {{"unexpected OmniRig reply: %%% not a reply %%%"}, {"%%% not a reply %%%"}}},
        {"badutf8", {status, tune},
         {{"no answer from the bridge to 'STAT'"}, {"no answer from the bridge to 'FREQ'"}}},
        // Ignores "QUIT", the end of its input and SIGTERM: killed by pid.
        {"stubborn", {status}, {{"no answer from the bridge to 'STAT'"}}},
    };
    for (const auto& c : cases) {
        FakeWindows win;
        win.syswow64(c.mode);
        const int threads = thread_count();
        auto rig = open_omnirig(1, win.bridge_dir(), kQuick);
        ASSERT_TRUE(rig) << c.mode << ": " << rig.error();
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            auto got = c.calls[i](**rig);
            const auto& may = c.errors[i];
            EXPECT_NE(std::find(may.begin(), may.end(), got), may.end()) << c.mode << " call " << i << ": " << got;
        }
        rig->reset();
        EXPECT_TRUE(win.all_gone()) << c.mode;
        EXPECT_EQ(thread_count(), threads) << c.mode;
    }
}

TEST(OmniRigBridge, ADisconnectDuringAnUnansweredRequestAnswersAtOnce) {
    ScopedXdg xdg;
    FakeWindows win;
    win.syswow64("stuck");
    RecordingApp app;
    // A long poll interval: the read below is the only one.
    ASSERT_TRUE(run_cat(app, "cat_connect", R"({"cfg":{"kind":"omnirig","omnirig_rig":1,"poll_s":30}})"));
    auto read = std::async(std::launch::async, [&] { return app.cat().query_status(); });
    ASSERT_TRUE(eventually([&] { return win.heard() == "INIT 1\nSTAT\nSTAT\n"; })) << win.heard();

    // The bridge, stuck in the request, is not given the grace to end after
    // "QUIT" either: it is killed by its pid at once.
    EXPECT_LT(timed_disconnect(app), kWellWithinItsOwnLimit);
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get().error(), kRigEnded);
    EXPECT_TRUE(win.all_gone());
}
