// Decoding one status datagram, against copying its bytes: the floor any decoder sits on.

#include "benchrouter.h"
#include "routerstatus.h"
#include "statusdatagram.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Fills in the values that BenchRouter::status() leaves to the benchmark, then appends the
// stations in index order.
StatusDatagram sampleStatus(StatusDatagram::Version version, int stations)
{
    StatusDatagram status = BenchRouter::status(version);
    status.uptime = 123456;
    status.currentRxRate = 123456;
    status.currentTxRate = 23456;
    status.rssi = -55;
    status.noise = -92;
    status.scanAge = 12;
    // 10 + i stays at two digits for indexes 0 to 15, so 30 characters of prefix and 2 digits make
    // 32 bytes.
    for (int i = 0; i < stations; ++i) {
        // Full-length names, so that every row is as long as it gets.
        status.scan.append(BenchRouter::station(
            i, QByteArray("Nachbar-WLAN-mit-langem-Namen-") + QByteArray::number(10 + i)));
    }
    return status;
}

// One RouterStatus takes every decode, so its construction stays outside the timed loop. The
// datagram is decoded once more after the loop, which reports a rejection as an error without
// adding a branch to the timing.
void decodeDatagram(benchmark::State &state, const QByteArray &datagram)
{
    RouterStatus status;
    for (auto _ : state) {
        const bool accepted = status.decode(datagram);
        // Keeps the compiler from dropping the result; ClobberMemory() does the same for what
        // decode() writes to memory.
        benchmark::DoNotOptimize(accepted);
        benchmark::ClobberMemory();
    }
    if (!status.decode(datagram))
        state.SkipWithError("the datagram was rejected");
    state.SetItemsProcessed(state.iterations());
}

void copyDatagram(benchmark::State &state, const QByteArray &datagram)
{
    // The buffer sets the limit for the datagram: at most V0301Size bytes.
    char copy[StatusDatagram::V0301Size];
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram.constData());
        std::memcpy(copy, datagram.constData(), size_t(datagram.size()));
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Decode0201(benchmark::State &state)
{
    decodeDatagram(state, sampleStatus(StatusDatagram::Version::V0201, 0).toByteArray());
}

// range(0) is the station count given by Arg() at registration: 0, 3 or 16.
void BM_Decode0301(benchmark::State &state)
{
    decodeDatagram(state,
                   sampleStatus(StatusDatagram::Version::V0301, int(state.range(0))).toByteArray());
}

void BM_Memcpy0201(benchmark::State &state)
{
    copyDatagram(state, sampleStatus(StatusDatagram::Version::V0201, 0).toByteArray());
}

void BM_Memcpy0301(benchmark::State &state)
{
    copyDatagram(state, sampleStatus(StatusDatagram::Version::V0301, 16).toByteArray());
}

} // namespace

BENCHMARK(BM_Decode0201);
BENCHMARK(BM_Decode0301)->ArgName("stations")->Arg(0)->Arg(3)->Arg(16);
BENCHMARK(BM_Memcpy0201);
BENCHMARK(BM_Memcpy0301);

BENCHMARK_MAIN();
