/*
 * Checks dashlog_to_adif, which reads a QSO table from an SQLite file and returns ADIF text, along
 * with the helpers split_timestamp and parse_decimal. Each DashlogTest builds databases from SQL
 * through sqlite3_cli in its own folder, converts them, and compares the records after the fixed
 * header. The cases cover picking the table and matching column names in any letter case. They
 * also cover quoting table names, reading frequencies given in several units, and taking dates and
 * times from separate columns or one timestamp.
 */
#include "test_files.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "vx/dashlog.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

using zr_test::sqlite3_cli;

class DashlogTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // Named for the test and the process id, so tests and concurrent runs keep apart.
        dir = fs::temp_directory_path() /
              ("zr-dashlog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A fresh database file from `sql`, converted.
    std::expected<std::string, std::string> convert(const std::string& sql) {
        // Each call gets a new file numbered by n_, so calls within one test never reuse a
        // database.
        auto p = dir / ("log" + std::to_string(n_++) + ".sqlite");
        if (!sql.empty()) sqlite3_cli(p, sql);
        else sqlite3_cli(p, "VACUUM");
        return vx::dashlog_to_adif(p.string());
    }
    // The records of a conversion, header removed.
    std::string records(const std::string& sql) {
        auto r = convert(sql);
        EXPECT_TRUE(r) << r.error();
        // On failure the error is reported and an empty string returned, so the caller's
        // comparison fails as well.
        if (!r) return {};
        const std::string head = "Morvane Dashboard log\n<eoh>\n";
        EXPECT_EQ(r->substr(0, head.size()), head);
        return r->substr(head.size());
    }

private:
    int n_ = 0;
};

}  // namespace

TEST_F(DashlogTest, PicksTheQsoTableAndMatchesColumnsWithoutCase) {
    // ADIF-named upper-case columns, the frequency in MHz as REAL.
    EXPECT_EQ(records("CREATE TABLE contacts (Callsign TEXT);"
                      "INSERT INTO contacts VALUES ('NOTME');"
                      "CREATE TABLE qso_log (CALL TEXT, BAND TEXT, FREQ REAL, MODE TEXT, QSO_DATE TEXT, TIME_ON TEXT,"
                      " GRIDSQUARE TEXT);"
                      "INSERT INTO qso_log VALUES (' k1abc ', '20m', 14.074, 'FT8', '20240115', '1234', 'FN31');"
                      "INSERT INTO qso_log VALUES ('   ', '20m', 14.074, 'FT8', '20240115', '1234', 'FN31');"
                      "INSERT INTO qso_log VALUES (NULL, '20m', 14.074, 'FT8', '20240115', '1234', 'FN31');"),
              "<call:5>k1abc<band:3>20m<freq:9>14.074000<mode:3>FT8<gridsquare:4>FN31<qso_date:8>20240115"
              "<time_on:4>1234<eor>\n");
    // Of two tables with "qso" in the name the first stays.
    EXPECT_EQ(records("CREATE TABLE qso_a (call); INSERT INTO qso_a VALUES ('A1A');"
                      "CREATE TABLE qso_b (call); INSERT INTO qso_b VALUES ('B1B');"),
              "<call:3>A1A<eor>\n");
    // CALLSIGN in capitals is used in the query as written.
    EXPECT_EQ(records("CREATE TABLE log (CALLSIGN, Mode); INSERT INTO log VALUES ('ДЛ1АБ', 'CW');"),
              "<call:5>ДЛ1АБ<mode:2>CW<eor>\n");  // counted in characters, not bytes
}

TEST_F(DashlogTest, TableNamesWithQuotesAreQuotedNotSpliced) {
    // Quoted identifiers with doubled quotes. The table is found by qso in its name, only the
    // plain call and freq columns are used, and freq 7074 comes out as 7.074 MHz.
    EXPECT_EQ(records("CREATE TABLE \"my \"\"qso\"\" log\" (\"dx\"\"call\", call, \"fre\"\"q\", freq);"
                      "INSERT INTO \"my \"\"qso\"\" log\" VALUES ('x', 'W1AW', 'x', 7074);"),
              "<call:4>W1AW<freq:8>7.074000<eor>\n");
    // A name that tries to end the statement is only a name.
    EXPECT_EQ(records("CREATE TABLE \"qso\"\") ; DROP TABLE x; --\" (call); "
                      "INSERT INTO \"qso\"\") ; DROP TABLE x; --\" VALUES ('G4ABC');"),
              "<call:5>G4ABC<eor>\n");
}

TEST_F(DashlogTest, NoQsoTableNamesTheTables) {
    // The error lists every table found, comma separated; an empty database lists none.
    auto r = convert("CREATE TABLE log (who TEXT); CREATE TABLE other (x)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no QSO table found (tables: log, other)");
    r = convert("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no QSO table found (tables: )");

    auto junk = dir / "junk.db";
    // 2048 bytes of text do not form an SQLite file.
    std::ofstream(junk) << std::string(2048, 'j');
    r = vx::dashlog_to_adif(junk.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file is not a database");
    auto missing = (dir / "missing.db").string();
    r = vx::dashlog_to_adif(missing);
    ASSERT_FALSE(r);
    // The path appears twice in the message, and the failed open does not create the file.
    EXPECT_EQ(r.error(), missing + ": unable to open database file: " + missing);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DashlogTest, FrequenciesInHertzKilohertzAndMegahertz) {
    // 14074000 and 14074 both become 14.074 MHz, while 14.074, 1000 and .5 are written unchanged
    // as megahertz. Text with a unit, infinity, NaN, overflow and a bare sign give no freq field.
    EXPECT_EQ(records("CREATE TABLE q (call, frequency);"
                      "INSERT INTO q VALUES ('A', 14074000), ('B', 14074), ('C', '14.074'), ('D', 1000),"
                      " ('E', '14.074 MHz'), ('F', ' +1.4074e1 '), ('G', 'inf'), ('H', '1e400'), ('I', 'NaN'),"
                      " ('J', '-'), ('K', '.5'), ('L', x'3134')"),
              "<call:1>A<freq:9>14.074000<eor>\n<call:1>B<freq:9>14.074000<eor>\n<call:1>C<freq:9>14.074000<eor>\n"
              "<call:1>D<freq:11>1000.000000<eor>\n<call:1>E<eor>\n<call:1>F<freq:9>14.074000<eor>\n"
              "<call:1>G<eor>\n<call:1>H<eor>\n<call:1>I<eor>\n<call:1>J<eor>\n<call:1>K<freq:8>0.500000<eor>\n"
              "<call:1>L<freq:9>14.000000<eor>\n");
}

TEST_F(DashlogTest, DatesAndTimesFromDateTimeColumnsOrTimestamps) {
    // A date alone gets time 000000, and hh:mm is kept as four digits. A date not written as
    // YYYY-MM-DD gives neither field.
    EXPECT_EQ(records("CREATE TABLE q (call, date, time);"
                      "INSERT INTO q VALUES ('A', '2024-01-15', '12:34:56'), ('B', '2024-01-15', '12:34'),"
                      " ('C', '2024-01-15', NULL), ('D', '15.01.24', '12:34'), ('E', NULL, NULL)"),
              "<call:1>A<qso_date:8>20240115<time_on:6>123456<eor>\n"
              "<call:1>B<qso_date:8>20240115<time_on:4>1234<eor>\n"
              "<call:1>C<qso_date:8>20240115<time_on:6>000000<eor>\n"
              "<call:1>D<eor>\n<call:1>E<eor>\n");
    EXPECT_EQ(records("CREATE TABLE q (call, date);"
                      "INSERT INTO q VALUES ('A', '2024-01-15')"),
              "<call:1>A<qso_date:8>20240115<time_on:6>000000<eor>\n");
    // Times as seconds, milliseconds and digit strings in a timestamp column.
    EXPECT_EQ(records("CREATE TABLE q (call, logged_at INTEGER);"
                      "INSERT INTO q VALUES ('S', 1705322096), ('M', 1705322096000), ('T', '2024-01-15T12:34:56Z'),"
                      " ('U', '20240115123456'), ('V', 1705322096.9), ('W', 99999999999999999999)"),
              "<call:1>S<qso_date:8>20240115<time_on:6>123456<eor>\n"
              "<call:1>M<qso_date:8>20240115<time_on:6>123456<eor>\n"
              "<call:1>T<qso_date:8>20240115<time_on:6>123456<eor>\n"
              "<call:1>U<qso_date:8>26110521<time_on:6>141203<eor>\n"
              "<call:1>V<qso_date:8>20240115<time_on:6>123456<eor>\n"
              "<call:1>W<eor>\n");
}

TEST(SplitTimestamp, Cases) {
    using P = std::pair<std::string, std::string>;
    struct Case {
        const char* in;
        std::optional<P> out;
    };
    // A number not above 1e9 is read as digits, one above 1e11 as milliseconds, and one in between
    // as seconds. Dashed dates need a two-digit month and day.
    const Case cases[] = {
        {"1705322096", P{"20240115", "123456"}},
        {" 1705322096000 ", P{"20240115", "123456"}},
        {"2024-01-15T12:34:56Z", P{"20240115", "123456"}},
        {"2024-01-15 12:34", P{"20240115", "123400"}},
        {"2024-01-15", P{"20240115", "000000"}},
        {"20240115", P{"20240115", "000000"}},      // not above 1e9: read as digits
        {"20240115123456", P{"26110521", "141203"}}, // above 1e11: milliseconds
        {"1000000000", P{"10000000", "000000"}},   // not above 1e9: its digits
        {"1e300", std::nullopt},                   // beyond any eight-digit date
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"2024-1-5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::split_timestamp(c.in), c.out) << c.in;
}

TEST(ParseDecimal, StrictGrammar) {
    struct Case {
        const char* in;
        std::optional<double> out;
    };
    // Only plain decimals are taken: an optional sign, digits with an optional point, and an
    // exponent. Infinity, NaN, overflow, hex and surrounding spaces are refused.
    const Case cases[] = {
        {"14.074", 14.074}, {"-1", -1.0},      {"+2.5e3", 2500.0},    {".5", 0.5},  {"5.", 5.0},
        {"1E-2", 0.01},     {"", std::nullopt}, {".", std::nullopt},   {"e5", std::nullopt},
        {"1e", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
        {"0x10", std::nullopt}, {"1 ", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::parse_decimal(c.in), c.out) << c.in;
}
