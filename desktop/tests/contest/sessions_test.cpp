/*
 * Tests the contest session store through the app's commands. contest_save writes a session whole
 * as "<id>.json" under the data folder's contests/sessions, contest_load reads every readable one
 * back and renames unreadable entries to "<name>.damaged-…", contest_delete removes one,
 * contest_add appends a contact to a stored session, and contest_keep stores given text aside.
 * Each test makes its own ScopedXdg, builds paths from its data() and config() folders, and sends
 * the calls to a HeadlessApp. The checks cover modes (0700 folder, 0600 files), refused ids, links
 * that are renamed but never followed, and failed writes that leave the stored file as it was.
 */
#include "test_files.h"
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "contest/sessions.h"
#include "test_support.h"

using namespace zr;
using zr::test::args;
using zr::test::call;
namespace fs = std::filesystem;

namespace {

using zr_test::slurp;

// Answers only the permission bits (mask 0777), so a file or folder compares directly against 0600
// or 0700; a failed stat is reported as a test failure together with the path.
unsigned mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    // directory_iterator gives no fixed order and skips "." and "..", so the names are sorted to
    // compare against a fixed expected list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The first load on an empty store answers two empty lists, and by then the sessions folder exists
// with mode 0700.
TEST(ContestSessions, SavedWholeReadBackAndDeleted) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    auto empty = call(app, "contest_load");
    ASSERT_TRUE(empty.answer) << empty.answer.error();
    EXPECT_EQ(empty.answer->dump(), R"({"sessions":[],"kept":[]})");
    const fs::path dir = xdg.data() / "contests" / "sessions";
    EXPECT_EQ(mode_of(dir), 0700u);

    // b holds non-ASCII text, so the load further down also shows that UTF-8 passes through byte
    // for byte.
    const std::string a = R"({"id":"ww_digi-1","entries":[]})", b = R"({"id":"na_vhf-2","name":"grüße"})";
    for (const auto& [id, json] : {std::pair{"ww_digi-1", a}, std::pair{"na_vhf-2", b}}) {
        auto r = call(app, "contest_save", args({{"id", id}, {"json", json}}));
        ASSERT_TRUE(r.answer) << r.answer.error();
        EXPECT_TRUE(r.answer->is_null());
    }
    // Saving a again with a trailing blank shows that the exact text is stored, not reformatted
    // JSON, and that the new save replaces the old file.
    ASSERT_TRUE(call(app, "contest_save", args({{"id", "ww_digi-1"}, {"json", a + " "}})).answer);
    EXPECT_EQ(slurp(dir / "ww_digi-1.json"), a + " ");
    EXPECT_EQ(mode_of(dir / "ww_digi-1.json"), 0600u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"na_vhf-2.json", "ww_digi-1.json"})) << "no temporary file stays";

    // Sessions come back sorted by file name ("na_vhf-2.json" before "ww_digi-1.json"), each with
    // its raw file text as a JSON string.
    auto loaded = call(app, "contest_load");
    ASSERT_TRUE(loaded.answer);
    EXPECT_EQ((*loaded.answer)["sessions"],
              Json::parse(R"([{"file":"na_vhf-2.json","text":)" + Json(b).dump() + R"(},{"file":"ww_digi-1.json","text":)" +
                          Json(a + " ").dump() + "}]"));

    ASSERT_TRUE(call(app, "contest_delete", args({{"id", "na_vhf-2"}})).answer);
    // Deleting an id that is already gone still succeeds.
    ASSERT_TRUE(call(app, "contest_delete", args({{"id", "na_vhf-2"}})).answer) << "already gone is no error";
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"ww_digi-1.json"});
}

TEST(ContestSessions, IdsThatAreNoPlainFileNameAreRefused) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // Each id is refused by both save and delete: empty, path parts, an extension, a blank, a
    // separator, a leading dot.
    for (const char* id : {"", "../x", "a.json", "a b", "a/b", ".hidden"}) {
        auto r = call(app, "contest_save", args({{"id", id}, {"json", "{}"}}));
        ASSERT_FALSE(r.answer) << id;
        EXPECT_EQ(r.answer.error(), "invalid contest session id");
        EXPECT_FALSE(call(app, "contest_delete", args({{"id", id}})).answer) << id;
    }
    // The length limit is 100 characters: 100 passes, 101 is refused.
    EXPECT_FALSE(valid_session_id(std::string(101, 'a')));
    EXPECT_TRUE(valid_session_id(std::string(100, 'a')));
    // The refused "../x" created nothing outside the sessions folder.
    EXPECT_FALSE(fs::exists(xdg.data() / "x"));
}

TEST(ContestSessions, UnreadableFilesAreKeptAsideSkippedAndNamedOnce) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.data() / "contests" / "sessions";
    fs::create_directories(dir);
    // Four of these are unreadable as sessions: a truncated object, an array rather than an
    // object, bytes that are not UTF-8, and a name that is no valid id. One is good, and one is
    // not a .json file at all.
    const std::pair<const char*, std::string> files[] = {
        {"cut.json", R"({"id":"cut","entries":[{"n":1,)"},
        {"list.json", "[1,2]"},
        {"latin1.json", "{\"name\":\"gr\xfc\xdf\x65\"}"},
        {"bad id.json", "{}"},
        {"good.json", R"({"id":"good"})"},
        {"notes.txt", "left alone"},
    };
    // Binary mode writes the bytes exactly as given.
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;

    auto r = call(app, "contest_load");
    ASSERT_TRUE(r.answer) << r.answer.error();
    EXPECT_EQ((*r.answer)["sessions"].size(), 1u);
    EXPECT_EQ((*r.answer)["sessions"][0]["file"], "good.json");
    std::vector<std::string> kept;
    // kept holds full paths; only file names are compared, and the fixed order below shows they
    // come back sorted by name.
    for (const auto& p : (*r.answer)["kept"]) kept.push_back(fs::path(p.get<std::string>()).filename().string());
    ASSERT_EQ(kept.size(), 4u);
    // Only prefixes are checked, because the part after "damaged-" changes from run to run.
    const char* prefixes[] = {"bad id.json.damaged-", "cut.json.damaged-", "latin1.json.damaged-", "list.json.damaged-"};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(kept[i].starts_with(prefixes[i])) << kept[i];
        // The bytes are kept as they were, the operator's only.
        EXPECT_EQ(slurp(dir / kept[i]), files[i == 0 ? 3 : i == 1 ? 0 : i == 2 ? 2 : 1].second);
        EXPECT_EQ(mode_of(dir / kept[i]), 0600u);
    }
    // Named once: the next start reads the good one only, and keeps nothing more.
    auto again = call(app, "contest_load");
    ASSERT_TRUE(again.answer);
    // The unreadable files were renamed away, so the second load has nothing left to set aside.
    EXPECT_EQ((*again.answer)["kept"].size(), 0u);
    EXPECT_EQ((*again.answer)["sessions"].size(), 1u);
    // A file without the .json extension is neither loaded nor set aside.
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

// The kept copy of `name` among the paths of a load's `kept`.
static fs::path kept_copy(const Json& kept, const std::string& name) {
    // Answers the first kept path whose file name starts with name + ".damaged-", or an empty path
    // when none does; callers test the result with empty().
    for (const auto& p : kept) {
        fs::path path = p.get<std::string>();
        if (path.filename().string().starts_with(name + ".damaged-")) return path;
    }
    return {};
}

// Surrounds one good session with entries that must not be read: a hidden file, a leftover
// temporary, an earlier damaged copy, a folder and a subfolder, and four links (to the settings
// file, to a sibling session, to the config folder, and one under a temporary name).
TEST(ContestSessions, LinksHiddenFilesAndFoldersAreSetAsideNeverFollowed) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.data() / "contests" / "sessions";
    fs::create_directories(dir);
    fs::create_directories(xdg.config());
    const fs::path settings = xdg.config() / "settings.json";
    const std::string secret = R"({"services":{"qrz_password":"hunter2"},"entries":[]})";
    std::ofstream(settings) << secret;
    const std::string good = R"({"id":"good","entries":[]})";
    std::ofstream(dir / "good.json") << good;
    std::ofstream(dir / ".hidden.json") << R"({"id":"hidden"})";
    // A write cut short leaves its temporary file; a copy kept aside by an earlier start stays put.
    std::ofstream(dir / ".good.json.tmp") << "{\"id\":";
    std::ofstream(dir / "old.json.damaged-20250314-093005-2") << "{";
    fs::create_directories(dir / "folder.json");
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "in.json") << "{}";
    fs::create_symlink(settings, dir / "settings.json");
    fs::create_symlink("good.json", dir / "twin.json");
    fs::create_symlink(xdg.config(), dir / "config");
    fs::create_symlink(settings, dir / ".other.json.tmp");

    auto r = call(app, "contest_load");
    ASSERT_TRUE(r.answer) << r.answer.error();
    ASSERT_EQ((*r.answer)["sessions"].size(), 1u) << r.answer->dump();
    EXPECT_EQ((*r.answer)["sessions"][0]["text"], good);
    const Json& kept = (*r.answer)["kept"];
    // Seven are set aside: the four links, .hidden.json, folder.json and sub. The leftover
    // temporary and the earlier damaged copy stay where they are, as checked further down.
    EXPECT_EQ(kept.size(), 7u) << kept.dump();
    // Each link is set aside as the link it was; no file in the folder holds what it pointed to.
    for (const auto& [name, target] : {std::pair<std::string, fs::path>{"settings.json", settings},
                                       {"twin.json", "good.json"},
                                       {"config", xdg.config()},
                                       {".other.json.tmp", settings}}) {
        const fs::path aside = kept_copy(kept, name);
        ASSERT_FALSE(aside.empty()) << name;
        EXPECT_EQ(aside.parent_path(), dir);
        ASSERT_TRUE(fs::is_symlink(aside)) << aside;
        // The renamed link is still a link in the same folder with its original target, including
        // the relative target "good.json".
        EXPECT_EQ(fs::read_symlink(aside), target);
    }
    for (const char* name : {".hidden.json", "folder.json", "sub"}) EXPECT_FALSE(kept_copy(kept, name).empty()) << name;
    // Folders are set aside whole: the file inside "sub" is still reachable under the folder's new
    // name.
    EXPECT_EQ(slurp(kept_copy(kept, ".hidden.json")), R"({"id":"hidden"})");
    EXPECT_EQ(slurp(kept_copy(kept, "sub") / "in.json"), "{}");
    // Walks every regular file that is not a link and checks that none holds the settings secret,
    // so nothing was copied through a link.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink()) EXPECT_EQ(slurp(e.path()).find("hunter2"), std::string::npos) << e.path();
    EXPECT_EQ(slurp(settings), secret);
    EXPECT_TRUE(fs::exists(dir / ".good.json.tmp"));
    EXPECT_TRUE(fs::exists(dir / "old.json.damaged-20250314-093005-2"));

    // Named once: the next start finds the one session and sets nothing more aside.
    auto again = call(app, "contest_load");
    ASSERT_TRUE(again.answer);
    EXPECT_EQ((*again.answer)["kept"].size(), 0u) << again.answer->dump();
    EXPECT_EQ((*again.answer)["sessions"].size(), 1u);
}

// A link standing where s.json should be makes contest_add refuse to read it, and the file the
// link points to is left unchanged.
TEST(ContestSessions, ALinkInASessionsPlaceIsNeitherReadNorCopiedNorWrittenThrough) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.data() / "contests" / "sessions";
    fs::create_directories(dir);
    const fs::path outside = xdg.data() / "outside.json";
    const std::string secret = R"({"id":"s","password":"hunter2","entries":[]})";
    std::ofstream(outside) << secret;
    fs::create_symlink(outside, dir / "s.json");

    auto add = call(app, "contest_add", args({{"id", "s"}, {"entry", "{}"}, {"fields", "{}"}}));
    ASSERT_FALSE(add.answer);
    EXPECT_EQ(add.answer.error(), "the stored contest log cannot be read");
    EXPECT_EQ(slurp(outside), secret);

    // Keeping the file a repair replaces keeps the link, not a copy of what it points to.
    auto save = call(app, "contest_save", args({{"id", "s"}, {"json", R"({"id":"s"})"}, {"keep", true}}));
    ASSERT_TRUE(save.answer) << save.answer.error();
    // With keep set, the save answers the path of the copy it set aside.
    const fs::path aside = save.answer->get<std::string>();
    ASSERT_TRUE(fs::is_symlink(aside)) << aside;
    EXPECT_EQ(fs::read_symlink(aside), outside);
    // The link has been replaced by a regular file that holds the new text; the outside file still
    // holds its old bytes.
    EXPECT_FALSE(fs::is_symlink(dir / "s.json"));
    EXPECT_EQ(slurp(dir / "s.json"), R"({"id":"s"})");
    EXPECT_EQ(slurp(outside), secret);

    // A link standing under the temporary name is not written through: the save fails, the target stays.
    fs::create_symlink(outside, dir / ".t.json.tmp");
    // The temporary name for id t is ".t.json.tmp"; because a link stands there, the save fails
    // and t.json is never created.
    auto through = call(app, "contest_save", args({{"id", "t"}, {"json", "{}"}}));
    EXPECT_FALSE(through.answer);
    EXPECT_EQ(slurp(outside), secret);
    EXPECT_FALSE(fs::exists(dir / "t.json"));
}

TEST(ContestSessions, ARepairedSessionKeepsTheFileItReplacesAndTextCanBeKeptAside) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.data() / "contests" / "sessions";
    const std::string old = R"({"id":"d","contest":"ww_digi","name":"Old","entries":[]})";
    // The first save stores old; the save with keep then sets old aside under a "d.json.damaged-"
    // name in the sessions folder and answers its path.
    ASSERT_TRUE(call(app, "contest_save", args({{"id", "d"}, {"json", old}})).answer);
    auto r = call(app, "contest_save", args({{"id", "d"}, {"json", "{\"id\":\"d\"}"}, {"keep", true}}));
    ASSERT_TRUE(r.answer) << r.answer.error();
    const fs::path kept = r.answer->get<std::string>();
    EXPECT_EQ(kept.parent_path(), dir);
    EXPECT_TRUE(kept.filename().string().starts_with("d.json.damaged-")) << kept;
    EXPECT_EQ(slurp(kept), old);
    EXPECT_EQ(slurp(dir / "d.json"), "{\"id\":\"d\"}");
    // A second copy in the same second never replaces the first.
    auto second = call(app, "contest_save", args({{"id", "d"}, {"json", "{}"}, {"keep", true}}));
    ASSERT_TRUE(second.answer);
    // The second copy gets a different name, and the first copy still holds old.
    EXPECT_NE(second.answer->get<std::string>(), kept.string());
    EXPECT_EQ(slurp(kept), old);

    // contest_keep takes a plain name and any text, stores the text under "<name>.damaged-…" with
    // mode 0600, and answers the path.
    auto text = call(app, "contest_keep", args({{"name", "page-storage.json"}, {"text", "[{oops"}}));
    ASSERT_TRUE(text.answer) << text.answer.error();
    const fs::path aside = text.answer->get<std::string>();
    EXPECT_TRUE(aside.filename().string().starts_with("page-storage.json.damaged-")) << aside;
    EXPECT_EQ(slurp(aside), "[{oops");
    EXPECT_EQ(mode_of(aside), 0600u);
    // A name with path parts is refused, just as session ids are.
    EXPECT_FALSE(call(app, "contest_keep", args({{"name", "../x"}, {"text", "x"}})).answer);
}

TEST(ContestSessions, AFailedSaveKeepsTheStoredSessionAndSaysWhy) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path dir = xdg.data() / "contests" / "sessions";
    ASSERT_TRUE(call(app, "contest_save", args({{"id", "s"}, {"json", "{\"entries\":[1]}"}})).answer);
    {
        // FileSizeLimit(8) caps file size while it is in scope, so writing the longer JSON fails
        // with the system's "File too large" text.
        zr_test::FileSizeLimit full(8);
        auto r = call(app, "contest_save", args({{"id", "s"}, {"json", "{\"entries\":[1,2]}"}}));
        ASSERT_FALSE(r.answer);
        EXPECT_EQ(r.answer.error(), "File too large (os error 27)");
    }
    EXPECT_EQ(slurp(dir / "s.json"), "{\"entries\":[1]}");
    // The stored file keeps its earlier text, and no temporary file is left beside it.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"s.json"});
}

TEST(ContestSessions, AContactIsAddedToTheStoredSessionWhole) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    const fs::path file = xdg.data() / "contests" / "sessions" / "s.json";
    ASSERT_TRUE(call(app, "contest_save", args({{"id", "s"}, {"json", R"({"id":"s","nextSerial":1,"entries":[]})"}})).answer);
    // Each add sends one contact entry and the top-level fields to merge in; here only nextSerial
    // changes.
    auto add = [&](const std::string& call_sign, int serial) {
        return call(app, "contest_add", args({{"id", "s"}, {"entry", R"({"n":1,"call":")" + call_sign + R"("})"},
                                              {"fields", R"({"nextSerial":)" + std::to_string(serial) + "}"}}))
            .answer;
    };
    ASSERT_TRUE(add("K1ABC", 2));
    ASSERT_TRUE(add("W1AW", 3));
    // After two adds the entries hold both contacts in order, and nextSerial is 3, the value from
    // the latest fields.
    EXPECT_EQ(slurp(file), R"({"id":"s","nextSerial":3,"entries":[{"n":1,"call":"K1ABC"},{"n":1,"call":"W1AW"}]})");
    EXPECT_EQ(mode_of(file), 0600u);
    // A whole save in between is what the next contact adds to.
    ASSERT_TRUE(call(app, "contest_save", args({{"id", "s"}, {"json", R"({"id":"s","nextSerial":9,"entries":[]})"}})).answer);
    ASSERT_TRUE(add("N1XX", 10));
    // The add starts from the whole save before it, so only N1XX is in the list and nextSerial
    // becomes 10.
    EXPECT_EQ(slurp(file), R"({"id":"s","nextSerial":10,"entries":[{"n":1,"call":"N1XX"}]})");

    // Refused contacts: an entry that is an array, fields that try to set "entries", and an entry
    // that does not parse.
    for (const auto& [entry, fields] : {std::pair{"[1]", "{}"}, std::pair{"{}", "{\"entries\":[]}"}, std::pair{"{", "{}"}}) {
        auto r = call(app, "contest_add", args({{"id", "s"}, {"entry", entry}, {"fields", fields}}));
        ASSERT_FALSE(r.answer) << entry;
        EXPECT_EQ(r.answer.error(), "invalid contest contact");
    }
    // Adding to a session that does not exist fails.
    EXPECT_FALSE(call(app, "contest_add", args({{"id", "none"}, {"entry", "{}"}, {"fields", "{}"}})).answer);
    {
        zr_test::FileSizeLimit full(40);
        // The rewritten session would be longer than 40 bytes, so the add fails under the limit.
        EXPECT_FALSE(add("G4ABC", 11));
    }
    // The failed add left the stored file byte for byte as it was.
    EXPECT_EQ(slurp(file), R"({"id":"s","nextSerial":10,"entries":[{"n":1,"call":"N1XX"}]})");
    // Once the limit is out of scope, the same add succeeds and appends after N1XX.
    ASSERT_TRUE(add("G4ABC", 11));
    EXPECT_EQ(slurp(file), R"({"id":"s","nextSerial":11,"entries":[{"n":1,"call":"N1XX"},{"n":1,"call":"G4ABC"}]})");
}
