// Cost of the cluster hot paths: reading a spot line, filtering one socket
// read, and answering a full poll of the spot ring.
#include <benchmark/benchmark.h>

#include <string>

#include "cluster/cluster.h"
#include "vx/cluster.h"

namespace {

// The line has two bell characters and CR LF after its time field, so the timing covers a spot
// line with that trailing text, parsed with the same source label on every pass.
void BM_ParseSpotLine(benchmark::State& state) {
    const std::string line = "DX de DL1ABC-#:   7012.3  W1AW         CW 18 dB 22 WPM CQ             1835Z\x07\x07\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(vx::parse_spot(line, "node.example:7300"));
}
BENCHMARK(BM_ParseSpotLine);

// A WWV announcement rather than a DX spot line, so this times parse_spot on a line of another
// kind.
void BM_RejectOtherLine(benchmark::State& state) {
    const std::string line = "WWV de W0ABC <18>:   SFI=172, A=9, K=2, No Storms -> No Storms\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(vx::parse_spot(line, "node.example:7300"));
}
BENCHMARK(BM_RejectOtherLine);

void BM_TelnetFilterFullRead(benchmark::State& state) {
    std::string read;
    while (read.size() < 4096) read += "DX de G4ABC:     14025.0  JA1XYZ       CW 599 up 1       1834Z\r\n\xff\xff";
    // The repeated spot line, each copy followed by two 0xff bytes, is cut to exactly 4096 bytes,
    // the amount SetBytesProcessed counts for each iteration.
    read.resize(4096);
    std::string carry;
    for (auto _ : state) {
        auto out = vx::telnet_filter(carry, read);
        benchmark::DoNotOptimize(out);
        // Clearing carry makes every pass start from an empty carry, whatever the previous call
        // left in it.
        carry.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_TelnetFilterFullRead);

void BM_PollFullRing(benchmark::State& state) {
    zr::Cluster cluster;
    // Before timing, 400 spots with the distinct calls K0 to K399 are stored into the cluster's
    // shared state.
    for (int i = 0; i < 400; ++i) {
        auto s = vx::parse_spot("DX de W1AW: 14025.0 K" + std::to_string(i) + " CW 599 1234Z", "node.example:7300");
        zr::store_spot(*cluster.shared, *s);
    }
    // The ring does not change between passes, so each iteration repeats the same poll with 0 as
    // its second argument.
    for (auto _ : state) benchmark::DoNotOptimize(zr::cluster_poll(cluster, 0));
}
BENCHMARK(BM_PollFullRing);

}  // namespace
