// Writing and reading back 200 arrays of 1000 x 100 doubles (160 MB) through a
// BinaryFileArchive, uncompressed, with zlib and with bzip2, beside a plain
// write of the same bytes (the disk limit).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include "gs/ArchiveRecord.h"
#include "gs/BinaryFileArchive.h"
#include "gs/Reference.h"

namespace {

// One array takes 1000 * 100 * 8 = 800,000 bytes. The arrays and the byte count in setBytes both
// use these constants, so the reported rate follows a change of shape.
constexpr int kRows = 1000;
constexpr int kCols = 100;
// Indexed by the second benchmark argument, so the order must stay in step with the values 0, 1
// and 2 given in archiveCases.
const char* const kWriteModes[] = {"w", "w:z=z", "w:z=b"};

// The fixed seed gives every benchmark the same data. One generator runs on through all the
// arrays, so they differ from each other.
std::vector<Eigen::ArrayXXd> makeArrays(int nbArrays) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 1.);
    std::vector<Eigen::ArrayXXd> arrays(nbArrays, Eigen::ArrayXXd(kRows, kCols));
    for (Eigen::ArrayXXd& a : arrays)
        for (Eigen::Index i = 0; i < a.size(); ++i) a(i) = normal(gen);
    return arrays;
}

// One scratch folder for the whole run, removed at exit.
const std::string& scratchDir() {
    static const std::string dir = [] {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/murvex-archive-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string path = made ? made : "/tmp";
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return path;
    }();
    return dir;
}

// Call after the timed loop, when state.iterations() holds the final count. The size is that of
// the raw doubles, 160,000,000 bytes per iteration for 200 arrays, whatever the file takes after
// compression, so the rates of the modes can be compared.
void setBytes(benchmark::State& state, int nbArrays) {
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(nbArrays) * kRows * kCols * sizeof(double));
}

// Stores every array under the name "a" with its index as category, "0" to "199" for 200 arrays;
// BM_ArchiveRead looks them up by the same pair. The archive is a local, so it is destroyed, and
// its file finished with, before the function returns.
void writeArchive(const std::string& name, const char* mode, const std::vector<Eigen::ArrayXXd>& arrays) {
    gs::BinaryFileArchive archive(name.c_str(), mode);
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const std::string category = std::to_string(i);
        const gs::ArchiveRecord<Eigen::ArrayXXd> record(arrays[i], "a", category.c_str());
        archive << record;
        archive.flush();
    }
}

void BM_PlainWrite(benchmark::State& state) {
    const int nbArrays = static_cast<int>(state.range(0));
    const std::vector<Eigen::ArrayXXd> arrays = makeArrays(nbArrays);
    const std::string path = scratchDir() + "/plain.bin";
    for (auto _ : state) {
        // Mode "wb" truncates, so each iteration rewrites the same file instead of growing it.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // Eigen keeps a dense array in one contiguous block, so a single fwrite per array covers
        // all its coefficients.
        for (const Eigen::ArrayXXd& a : arrays) std::fwrite(a.data(), sizeof(double), a.size(), file);
        std::fclose(file);
    }
    setBytes(state, nbArrays);
}
// Wall-clock time sets the rates, because time spent waiting for the disk does not count as CPU
// time.
BENCHMARK(BM_PlainWrite)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 arrays in every mode; second argument: 0 uncompressed, 1 zlib, 2 bzip2.
void archiveCases(benchmark::internal::Benchmark* bench) {
    bench->ArgsProduct({{200}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ArchiveWrite(benchmark::State& state) {
    const int nbArrays = static_cast<int>(state.range(0));
    const char* mode = kWriteModes[state.range(1)];
    const std::vector<Eigen::ArrayXXd> arrays = makeArrays(nbArrays);
    // The mode number in the name gives each mode its own file, for example "write1" for zlib.
    const std::string name = scratchDir() + "/write" + std::to_string(state.range(1));
    for (auto _ : state) writeArchive(name, mode, arrays);
    setBytes(state, nbArrays);
}
BENCHMARK(BM_ArchiveWrite)->Apply(archiveCases);

void BM_ArchiveRead(benchmark::State& state) {
    const int nbArrays = static_cast<int>(state.range(0));
    const std::string name = scratchDir() + "/read" + std::to_string(state.range(1));
    // The file is written once, outside the timing, under a name that BM_ArchiveWrite does not
    // use, so this benchmark can also run alone through a filter.
    writeArchive(name, kWriteModes[state.range(1)], makeArrays(nbArrays));
    Eigen::ArrayXXd out;
    for (auto _ : state) {
        // Opening the archive is inside the loop and so counts in the read time.
        gs::BinaryFileArchive archive(name.c_str(), "r");
        for (int i = 0; i < nbArrays; ++i) {
            const std::string category = std::to_string(i);
            gs::Reference<Eigen::ArrayXXd> reference(archive, "a", category.c_str());
            // Index 0 is enough because writeArchive stores one record per category.
            reference.restore(0, &out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setBytes(state, nbArrays);
}
BENCHMARK(BM_ArchiveRead)->Apply(archiveCases);

} // namespace

BENCHMARK_MAIN();
