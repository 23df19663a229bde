/*
 * Covers the app-level commands and the helpers behind them: the app_info and sys_stats answers,
 * the save and load rules for the settings file, the data and config folders, %NAME% expansion and
 * where the ADIF log goes. Each case calls a command by name through call(), which returns either
 * an answer or an error text. The test then checks that answer and also what ended up on disk.
 * Tests that touch files run under ScopedXdg, and their assertions compare paths against its
 * config(), data() and root().
 */
#include "test_files.h"
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "log/adif_log.h"
#include "app/app_info.h"
#include "sys/folders.h"
#include "test_support.h"

using namespace zr;
using zr::test::call;
namespace fs = std::filesystem;

namespace {

using zr_test::slurp;
}  // namespace

TEST(AppInfo, KeysAlphabeticalAndThreadsAtLeastOne) {
    HeadlessApp app;
    auto r = call(app, "app_info");
    ASSERT_TRUE(r.answer);
    // rfind(prefix, 0) == 0 is a starts-with test. The dump must open with core, then name, then
    // threads, so this pins the key order as well as the values.
    EXPECT_EQ(r.answer->dump().rfind(R"({"core":"vx-core","name":"ZOR ZE Riruru","threads":)", 0), 0u);
    EXPECT_GE((*r.answer)["threads"].get<unsigned>(), 1u);
    EXPECT_EQ((*r.answer)["version"], "0.0.8");
}

TEST(SysStats, FieldsInDeclaredOrderAndMemoryConsistent) {
    HeadlessApp app;
    auto r = call(app, "sys_stats");
    ASSERT_TRUE(r.answer);
    std::vector<std::string> keys;
    for (auto& [k, v] : r.answer->items()) keys.push_back(k);
    // The keys must come back in exactly this sequence, not merely as the right set.
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "mem_used", "mem_total", "app_cpu", "app_mem"}));
    EXPECT_LE((*r.answer)["mem_used"].get<std::uint64_t>(), (*r.answer)["mem_total"].get<std::uint64_t>());
    EXPECT_GT((*r.answer)["app_mem"].get<std::uint64_t>(), 0u);
}

TEST(SysStats, LoadsComeFromTheIntervalBetweenSamples) {
    // Builds a fake proc tree in a per-process temp folder. SysSampler reads meminfo, stat,
    // self/stat and self/statm from the root it is given.
    auto dir = fs::temp_directory_path() / ("zr-proc-" + std::to_string(::getpid()));
    fs::create_directories(dir / "self");
    auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
    write("meminfo", "MemTotal:       1000 kB\nMemFree:   10 kB\nMemAvailable:    250 kB\n");
    write("self/statm", "100 20 0 0 0 0 0\n");
    auto stat_line = [](int user, int idle) {
        return "cpu  " + std::to_string(user) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\ncpu0 1 0 0 1\ncpu1 1 0 0 1\n";
    };
    // The process name contains a space. A reader that split the whole line on spaces would land
    // one field off, while utime is proc's field 14, the one after the four zeros that follow -1.
    auto self = [](int utime) { return "42 (a b) S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(utime) + " 0 0 0\n"; };
    write("stat", stat_line(100, 100));
    write("self/stat", self(10));
    SysSampler s(dir.string());
    auto first = s.refresh();
    // kB count as 1024 bytes, so 1000 kB gives 1024000. Used is total minus available: (1000 -
    // 250) * 1024 = 768000. Using MemFree would give 990 kB instead.
    EXPECT_EQ(first.mem_total, 1024000u);
    EXPECT_EQ(first.mem_used, 768000u);
    // app_mem is the resident page count, the second statm field (20), times the page size.
    EXPECT_EQ(first.app_mem, 20u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    write("stat", stat_line(125, 175));  // 100 ticks: 25 busy, 75 idle
    write("self/stat", self(20));        // 10 of those ticks were ours
    // Loads are differences between two refreshes. The cpu line grew from 200 to 300 ticks, 25 of
    // them busy, so cpu is 25%. The process's utime grew by 10 of those 100 ticks, so app_cpu is
    // 10%.
    auto second = s.refresh();
    EXPECT_FLOAT_EQ(second.cpu, 25.0f);
    EXPECT_FLOAT_EQ(second.app_cpu, 10.0f);
    fs::remove_all(dir);
}

TEST(Settings, RoundTripIsByteExactAndPrivate) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto none = call(app, "load_settings");
    ASSERT_TRUE(none.answer);
    // With no settings file yet, load answers null rather than an error.
    EXPECT_TRUE(none.answer->is_null());

    // The settings are stored as opaque text: not JSON, with non-ASCII bytes and a newline, and
    // they must come back byte for byte.
    const std::string doc = "not json at all \xc3\xa9\n";
    Json args;
    args["json"] = doc;
    ASSERT_TRUE(call(app, "save_settings", args.dump()).answer);
    auto back = call(app, "load_settings");
    ASSERT_TRUE(back.answer);
    EXPECT_EQ(back.answer->get<std::string>(), doc);

    struct stat st;
    ASSERT_EQ(::stat((xdg.config() / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(xdg.config().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(xdg.config() / "settings.tmp"));
}

TEST(Settings, EmptyFileStaleTempAndBadUtf8) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    fs::create_directories(xdg.config());
    std::ofstream(xdg.config() / "settings.json").close();
    // An empty file is an empty document, not a missing one, so the answer is "" rather than null.
    EXPECT_EQ(call(app, "load_settings").answer->get<std::string>(), "");

    // A leftover half-written settings.tmp must neither block the next save nor survive it.
    std::ofstream(xdg.config() / "settings.tmp") << "half-written";
    ASSERT_TRUE(call(app, "save_settings", R"({"json":""})").answer);
    EXPECT_EQ(slurp(xdg.config() / "settings.json"), "");
    EXPECT_FALSE(fs::exists(xdg.config() / "settings.tmp"));

    // Bytes that are not valid UTF-8 make load fail with a reason instead of being answered as
    // text.
    std::ofstream(xdg.config() / "settings.json") << "\xff\xfe";
    auto bad = call(app, "load_settings");
    ASSERT_FALSE(bad.answer);
    EXPECT_FALSE(bad.answer.error().empty());
}

TEST(Settings, AnUnreadableDocumentIsKeptAsideBeforeAnythingIsWritten) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    fs::create_directories(xdg.config());
    const fs::path file = xdg.config() / "settings.json";
    // Cut off in the middle: the page cannot read it and starts on defaults.
    const std::string damaged = R"({"station":{"call":"DL1ABC","grid":"JO62)";
    std::ofstream(file) << damaged;

    // With aside:true, save first copies the current file to a settings.json.unreadable-<suffix>
    // file beside it and answers that copy's path. The copy holds the old bytes with mode 0600,
    // and the new text is written only after that.
    auto saved = call(app, "save_settings", R"({"json":"{\"a\":1}","aside":true})");
    ASSERT_TRUE(saved.answer) << saved.answer.error();
    ASSERT_TRUE(saved.answer->is_string());
    const fs::path kept = saved.answer->get<std::string>();
    EXPECT_EQ(kept.parent_path(), xdg.config());
    EXPECT_EQ(kept.filename().string().rfind("settings.json.unreadable-", 0), 0u) << kept;
    EXPECT_EQ(slurp(kept), damaged);
    EXPECT_EQ(slurp(file), R"({"a":1})");
    struct stat st;
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second copy in the same second gets a name of its own; the first stays.
    std::ofstream(file) << "[]";
    // Copies made close together must not overwrite each other: the second gets a different path
    // and the first keeps its bytes.
    auto again = call(app, "save_settings", R"({"json":"{}","aside":true})");
    ASSERT_TRUE(again.answer);
    ASSERT_TRUE(again.answer->is_string());
    EXPECT_NE(again.answer->get<std::string>(), kept.string());
    EXPECT_EQ(slurp(again.answer->get<std::string>()), "[]");
    EXPECT_EQ(slurp(kept), damaged);

    // Nothing to keep: the save answers null; an ordinary save replaces as before.
    fs::remove(file);
    // With no file to copy, aside:true still saves and answers null, just as aside:false does.
    auto nothing = call(app, "save_settings", R"({"json":"{}","aside":true})");
    ASSERT_TRUE(nothing.answer);
    EXPECT_TRUE(nothing.answer->is_null());
    auto plain = call(app, "save_settings", R"({"json":"{\"b\":2}","aside":false})");
    ASSERT_TRUE(plain.answer);
    EXPECT_TRUE(plain.answer->is_null());
    EXPECT_EQ(slurp(file), R"({"b":2})");
    EXPECT_FALSE(fs::exists(xdg.config() / "settings.tmp"));
}

TEST(Settings, AFolderInPlaceOfTheFileIsReportedAndLeavesNoTempFile) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // A directory sits where settings.json belongs. Load and both kinds of save must report the
    // system's error text, create no settings.tmp and leave the directory in place.
    fs::create_directories(xdg.config() / "settings.json");
    auto load = call(app, "load_settings");
    ASSERT_FALSE(load.answer);
    EXPECT_EQ(load.answer.error(), "Is a directory (os error 21)");
    for (const char* args : {R"({"json":"{}"})", R"({"json":"{}","aside":true})"}) {
        auto r = call(app, "save_settings", args);
        ASSERT_FALSE(r.answer) << args;
        EXPECT_EQ(r.answer.error(), "Is a directory (os error 21)");
        EXPECT_FALSE(fs::exists(xdg.config() / "settings.tmp")) << args;
        EXPECT_TRUE(fs::is_directory(xdg.config() / "settings.json"));
    }
}

TEST(Folders, CreatedOnDemandAndStable) {
    test::ScopedXdg xdg;
    // app_data_dir creates the data folder on the first call and answers the same path on later
    // calls. settings_dir resolves to the config folder.
    auto a = app_data_dir();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, xdg.data());
    EXPECT_TRUE(fs::is_directory(*a));
    EXPECT_EQ(*app_data_dir(), *a);
    EXPECT_EQ(*settings_dir(), xdg.config());
}

TEST(Folders, FileInTheWayIsAnError) {
    test::ScopedXdg xdg;
    fs::create_directories(xdg.root() / "data");
    // A plain file at the data folder's path makes app_data_dir fail rather than use or replace
    // it.
    std::ofstream(xdg.data()) << "x";
    EXPECT_FALSE(app_data_dir());
}

TEST(Folders, EnvExpansion) {
    ::setenv("ZRX", "/home/op/.roaming", 1);
    ::setenv("ZRPCT", "a%ZRX%b", 1);
    ::unsetenv("NOPE");
    struct Case {
        const char* in;
        const char* out;
    };
    // %NAME% is replaced only when NAME is set, and a lone % stays as it is. %% is not an empty
    // name. The closing % of an unset name may open the next name, so %NOPE%ZRX% keeps %NOPE and
    // expands %ZRX%. The result is not scanned again, so %ZRPCT% stays a%ZRX%b, and names are used
    // exactly as written.
    const Case cases[] = {
        {"%ZRX%/logs", "/home/op/.roaming/logs"},
        {"100%", "100%"},
        {"a%b", "a%b"},
        {"%%ZRX%", "%/home/op/.roaming"},
        {"%NOPE%ZRX%", "%NOPE/home/op/.roaming"},
        {"%%", "%%"},
        {"", ""},
        {"%ZRPCT%", "a%ZRX%b"},
        {"%zrx%", "%zrx%"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_env_vars(c.in), c.out) << c.in;
}

TEST(AdifLog, BlankDirMeansDataFolderAndNewDirIsCreated) {
    test::ScopedXdg xdg;
    // A folder setting of spaces only means the default log file in the data folder.
    auto p = ensure_adif_log(std::string("   "));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, xdg.data() / "zor_ze_riruru.adi");
    auto nested = xdg.root() / "x" / "y";
    // The folder is trimmed of surrounding spaces and created with its parents. The newly made log
    // file already holds 76 bytes.
    auto q = ensure_adif_log(" " + nested.string() + " ");
    ASSERT_TRUE(q);
    EXPECT_EQ(slurp(*q).size(), 76u);
}
