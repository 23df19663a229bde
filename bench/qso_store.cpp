// QSO store benchmarks on stores of 100,000 and 1,000,000 contacts with
// realistic calls, bands, modes, locators and comments. The stores are
// generated once into /tmp/zr-bench (kept between runs) and never into the
// repository; `node bench/run.mjs` prints the figures beside their targets.
//   ninja -C build bench-qso_store && build/bench/bench-qso_store
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>
#include <vector>
#include <sqlite3.h>

#include "vx/qso_store.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDir = "/tmp/zr-bench";

struct Band {
    const char* name;
    std::int64_t lo_hz;
};
constexpr Band kBands[] = {{"160m", 1'800'000}, {"80m", 3'500'000},  {"40m", 7'000'000},  {"30m", 10'100'000},
                           {"20m", 14'000'000}, {"17m", 18'068'000}, {"15m", 21'000'000}, {"12m", 24'890'000},
                           {"10m", 28'000'000}, {"6m", 50'000'000}};
constexpr const char* kModes[] = {"FT8", "FT8", "FT8", "CW", "SSB", "USB", "LSB", "FT4", "RTTY"};
constexpr const char* kPrefixes[] = {"DL", "K",  "W",  "N",  "JA", "G",  "F",  "I",  "EA", "VK", "ZL", "PY",
                                     "LU", "UA", "SP", "OK", "OH", "SM", "LA", "ON", "PA", "HB9", "VE", "KH6"};

// A call such as DL1ABC, K7XY or JA3AAB.
std::string make_call(std::mt19937_64& rng) {
    std::string c = kPrefixes[rng() % std::size(kPrefixes)];
    c += static_cast<char>('0' + rng() % 10);
    int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) c += static_cast<char>('A' + rng() % 26);
    return c;
}

std::string make_grid(std::mt19937_64& rng) {
    std::string g;
    g += static_cast<char>('A' + rng() % 18);
    g += static_cast<char>('A' + rng() % 18);
    g += static_cast<char>('0' + rng() % 10);
    g += static_cast<char>('0' + rng() % 10);
    if (rng() % 2) {
        g += static_cast<char>('a' + rng() % 24);
        g += static_cast<char>('a' + rng() % 24);
    }
    return g;
}

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Fills a fresh store with `n` contacts over ten years, in one transaction.
void generate(const fs::path& p, std::int64_t n) {
    fs::remove(p);
    auto db = vx::open_log(p.string());
    if (!db) throw std::runtime_error(db.error());
    std::mt19937_64 rng(n);
    // As in a real log, some stations are worked often and most once or
    // twice: a pool of n/4 distinct calls drawn with a skew towards the front.
    // Each station keeps its locator (a fifth have none in the log).
    struct Station {
        std::string call, grid;
    };
    std::vector<Station> pool(static_cast<std::size_t>(std::max<std::int64_t>(n / 4, 1)));
    for (auto& st : pool) st = {make_call(rng), rng() % 5 ? make_grid(rng) : std::string()};
    pool[pool.size() / 10].call = "DL1AB";  // the call the previous-contacts benchmark asks for
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    exec(db->get(), "BEGIN");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db->get(),
                       "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, "
                       "my_call, my_grid, name, qth) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                       -1, &st, nullptr);
    const std::int64_t start = 1'400'000'000'000;
    const std::int64_t step = 315'360'000'000 / n;
    for (std::int64_t i = 0; i < n; ++i) {
        double u = unit(rng);
        const auto& [call, grid] = pool[static_cast<std::size_t>(u * u * static_cast<double>(pool.size()))];
        const Band& b = kBands[rng() % std::size(kBands)];
        const char* mode = kModes[rng() % std::size(kModes)];
        std::int64_t freq = b.lo_hz + static_cast<std::int64_t>(rng() % 100'000);
        auto text = [&](int k, const std::string& v) { sqlite3_bind_text(st, k, v.data(), (int)v.size(), SQLITE_TRANSIENT); };
        text(1, call);
        text(2, grid);
        text(3, b.name);
        text(4, mode);
        sqlite3_bind_int64(st, 5, freq);
        sqlite3_bind_int64(st, 6, start + i * step + static_cast<std::int64_t>(rng() % 1000));
        text(7, "-10");
        text(8, "+03");
        static const char* comments[] = {"tnx fer QSO", "Спасибо за QSO", "Grüße aus Köln", "73 📻"};
        text(9, rng() % 4 ? "" : comments[rng() % 4]);
        text(10, "DL0XX");
        text(11, "JO40");
        text(12, rng() % 3 ? "" : "Hans");
        text(13, rng() % 3 ? "" : "Berlin");
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db->get(), "COMMIT");
}

// The store of `n` contacts, generated on first use and reused afterwards.
const fs::path& store(std::int64_t n) {
    static std::map<std::int64_t, fs::path> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    fs::create_directories(kDir);
    fs::path p = kDir / ("store-v4-" + std::to_string(n) + ".sqlite3");
    bool ok = false;
    if (fs::exists(p)) {
        auto db = vx::open_log(p.string());
        ok = db && vx::list_page(db->get(), "", 1, 0, "time", true).value_or(vx::QsoPage{}).total == n;
    }
    if (!ok) generate(p, n);
    return made.emplace(n, p).first->second;
}

vx::Db open_store(benchmark::State& state) {
    auto db = vx::open_log(store(state.range(0)).string());
    if (!db) state.SkipWithError(db.error().c_str());
    return db ? std::move(*db) : vx::Db();
}

void BM_AddOne(benchmark::State& state) {
    auto db = open_store(state);
    vx::QsoRow r;
    r.call = "ZZ9BENCH";
    r.band = "20m";
    r.mode = "FT8";
    r.grid = "JO31";
    r.freq_hz = 14'074'000;
    r.time_ms = 2'000'000'000'000;
    for (auto _ : state) {
        ++r.time_ms;
        auto id = vx::add_if_new(db.get(), r);
        if (!id || !*id) state.SkipWithError("not added");
    }
    sqlite3_exec(db.get(), "DELETE FROM qso_log WHERE call = 'ZZ9BENCH'", nullptr, nullptr, nullptr);
}

void list_bench(benchmark::State& state, const char* search, bool deep) {
    auto db = open_store(state);
    std::int64_t offset = 0;
    if (deep) {
        auto all = vx::list_page(db.get(), search, 1, 0, "time", true);
        offset = std::max<std::int64_t>(0, all->total / 2);
    }
    for (auto _ : state) {
        auto p = vx::list_page(db.get(), search, 200, offset, "time", true);
        benchmark::DoNotOptimize(p);
    }
}
void BM_ListFirstPage(benchmark::State& s) { list_bench(s, "", false); }
void BM_ListDeepPage(benchmark::State& s) { list_bench(s, "", true); }
void BM_ListSearchFirstPage(benchmark::State& s) { list_bench(s, "dl1", false); }
void BM_ListSearchDeepPage(benchmark::State& s) { list_bench(s, "dl1", true); }

void BM_ListSortByCall(benchmark::State& state) {
    auto db = open_store(state);
    for (auto _ : state) benchmark::DoNotOptimize(vx::list_page(db.get(), "", 200, 0, "call", false));
}

void BM_PreviousQsos(benchmark::State& state) {
    auto db = open_store(state);
    for (auto _ : state) benchmark::DoNotOptimize(vx::previous_qsos(db.get(), "DL1AB", 12));
}

void BM_WorkedSummary(benchmark::State& state) {
    auto db = open_store(state);
    for (auto _ : state) benchmark::DoNotOptimize(vx::worked_summary(db.get()));
}

// What an unchanged refresh of the worked summary reads instead of it.
void BM_ChangeMark(benchmark::State& state) {
    auto db = open_store(state);
    for (auto _ : state) benchmark::DoNotOptimize(vx::change_mark(db.get()));
}

void BM_ExportAdif(benchmark::State& state) {
    auto db = open_store(state);
    for (auto _ : state) {
        auto text = vx::export_adif(db.get());
        if (!text) state.SkipWithError(text.error().c_str());
        benchmark::DoNotOptimize(text);
    }
}

// Storing 100,000 contacts as an import does: batches of 1,000 records, each
// one durable transaction, every record under the occurrence-count rule.
void BM_ImportBatches(benchmark::State& state) {
    fs::create_directories(kDir);
    fs::path target = kDir / "import-target.sqlite3";
    std::mt19937_64 rng(7);
    std::vector<vx::BatchItem> items(static_cast<std::size_t>(state.range(0)));
    std::int64_t t = 1'400'000'000'000;
    for (auto& it : items) {
        it.row.call = make_call(rng);
        it.row.grid = make_grid(rng);
        it.row.band = kBands[rng() % std::size(kBands)].name;
        it.row.mode = kModes[rng() % std::size(kModes)];
        it.row.freq_hz = 14'074'000;
        it.row.time_ms = (t += 6'307'200);
        it.row.rst_sent = "-10";
        it.row.rst_rcvd = "+03";
        it.row.comment = rng() % 4 ? "" : "Спасибо за QSO";
        it.row.my_call = "DL0XX";
        it.row.my_grid = "JO40";
        it.nth = 1;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        auto db = vx::open_log(target.string());
        state.ResumeTiming();
        for (std::size_t i = 0; i < items.size(); i += 1000) {
            auto n = std::min<std::size_t>(1000, items.size() - i);
            auto done = vx::add_batch(db->get(), std::span(items).subspan(i, n));
            if (done.error || done.ids.size() != n) state.SkipWithError("batch failed");
        }
    }
    fs::remove(target);
}

// Storing 30,000 records as an import does (batches of 1,000, each one
// durable transaction, the page's occurrence counts) into an empty store,
// with records of three shapes: range(0) 0 gives every record its own time;
// 1 gives them all one date, time and band with distinct calls, as a paper
// log typed in without times; 2 gives them all one call at distinct times, a
// station worked thousands of times. The counter `longest_batch_ms` is how
// long a contact logged meanwhile would wait for the store's lock at worst.
void BM_ImportShapes(benchmark::State& state) {
    fs::create_directories(kDir);
    fs::path target = kDir / "import-shapes.sqlite3";
    const int shape = static_cast<int>(state.range(0));
    std::mt19937_64 rng(11);
    std::vector<vx::BatchItem> items(30'000);
    std::int64_t t = 1'400'000'000'000;
    for (auto& it : items) {
        it.row.call = shape == 2 ? "DL1AB" : make_call(rng);
        it.row.grid = make_grid(rng);
        it.row.band = shape == 1 ? "20m" : kBands[rng() % std::size(kBands)].name;
        it.row.mode = kModes[rng() % std::size(kModes)];
        it.row.freq_hz = 14'074'000;
        it.row.time_ms = shape == 1 ? t : (t += 60'000);
        it.row.rst_sent = "59";
        it.row.rst_rcvd = "59";
        it.row.my_call = "DL0XX";
        it.row.my_grid = "JO40";
    }
    // The page counts how often each call, band, time and mode came so far.
    std::map<std::tuple<std::string, std::string, std::int64_t, std::string>, std::int64_t> seen;
    for (auto& it : items) it.nth = ++seen[{it.row.call, it.row.band, it.row.time_ms, it.row.mode}];
    double longest = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        auto db = vx::open_log(target.string());
        if (!db) {
            state.SkipWithError(db.error().c_str());
            break;
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < items.size() && !failed; i += 1000) {
            auto n = std::min<std::size_t>(1000, items.size() - i);
            auto t0 = std::chrono::steady_clock::now();
            auto done = vx::add_batch(db->get(), std::span(items).subspan(i, n));
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
            longest = std::max(longest, took.count());
            failed = done.error || done.ids.size() != n;
        }
        // The loop goes on after an error unless left.
        if (failed) {
            state.SkipWithError("batch failed");
            break;
        }
    }
    state.counters["longest_batch_ms"] = longest;
    fs::remove(target);
}

// Merging a whole store into an empty one (every row is new).
void BM_MergeIntoEmpty(benchmark::State& state) {
    const auto& src = store(state.range(0));
    fs::path target = kDir / "merge-target.sqlite3";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        auto db = vx::open_log(target.string());
        state.ResumeTiming();
        auto n = vx::import_log(db->get(), src.string());
        if (!n || *n == 0) state.SkipWithError("merge failed");
    }
    fs::remove(target);
}

}  // namespace

#define SIZES Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_AddOne)->SIZES;
BENCHMARK(BM_ListFirstPage)->SIZES;
BENCHMARK(BM_ListDeepPage)->SIZES;
BENCHMARK(BM_ListSearchFirstPage)->SIZES;
BENCHMARK(BM_ListSearchDeepPage)->SIZES;
BENCHMARK(BM_ListSortByCall)->SIZES;
BENCHMARK(BM_PreviousQsos)->SIZES;
BENCHMARK(BM_WorkedSummary)->SIZES;
BENCHMARK(BM_ChangeMark)->SIZES;
BENCHMARK(BM_ExportAdif)->SIZES;
BENCHMARK(BM_ImportBatches)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportShapes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeIntoEmpty)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
