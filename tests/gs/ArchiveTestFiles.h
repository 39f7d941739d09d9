/*
 * Builds the stored bytes of small archives by hand, and writes, reads and damages real ones, so
 * that tests can compare files byte for byte. The fixture moves each test into a new directory,
 * where the archive "t1" consists of t1.gsbmf (catalog) and t1.0.gsbd (data). Arrays made from a
 * seed need no stored copy: the reading side makes them again from the same seed. Child processes
 * keep resource limits and crashes away from the test process.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gs/AbsArchive.h"
#include "gs/ArchiveRecord.h"
#include "gs/BinaryFileArchive.h"
#include "gs/Reference.h"
#include "tests/gs/TestBytes.h"

namespace gs {
namespace test {

namespace fs = std::filesystem;

// A missing file gives an empty string, just as an empty file does.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios_base::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios_base::binary | std::ios_base::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void patchFile(const std::string& path, std::size_t offset, const Bytes& bytes) {
    Bytes content = readFile(path);
    // A patch never lengthens the file. On failure the assertion leaves only this function, and
    // the caller goes on.
    ASSERT_LE(offset + bytes.size(), content.size());
    content.replace(offset, bytes.size(), bytes);
    writeFile(path, content);
}

inline const char* const kArrayId = "Eigen::Array<double(0),-1(0),-1(0)>(1)";
inline const char* const kStringsId = "std::vector<std::string(0)>(0)";

// The 21-byte head of a catalog file without annotations, compression code 0.
inline Bytes catalogHead(unsigned code = 0) { return hex("51 91 83 2A 04 03 02 01 04") + u32(code) + u32(1) + u32(0); }

inline Bytes bodyIds() { return text("gs::CatalogEntry(1)") + text("gs::ItemLocation(1)"); }

inline Eigen::ArrayXXd smallArray() {
    Eigen::ArrayXXd a(2, 3);
    a << 1.5, -2.0, 3.25, 4.0, 0.5, -6.75;
    return a;
}

// Stored form of the 2 x 3 array item: its ClassId record, dimensions, data.
inline Bytes smallArrayItem() {
    const Eigen::ArrayXXd a = smallArray();
    // 4 + 38 bytes of class text, 8 of dimensions and 48 of data make 98. Eigen stores columns
    // first: 1.5, 4.0, -2.0 and so on.
    return text(kArrayId) + u32(2) + u32(3) +
           Bytes(reinterpret_cast<const char*>(a.data()), 6 * sizeof(double));
}

// Stored catalog entry of an array item named "a", category "1".
inline Bytes arrayEntry(unsigned long long id, unsigned long long length, unsigned long long position, const char* uri,
                 unsigned code = 0) {
    // The id starts at offset 42 + 14 + 5 + 5 = 66.
    return text(kArrayId) + text("gs::Single") + text("a") + text("1") + u64(id) + u64(length) + u32(code) +
           hex("00") + u64(position) + text(uri) + text("");
}

inline Eigen::ArrayXXd seededArray(int rows, int cols, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    Eigen::ArrayXXd a(rows, cols);
    for (int i = 0; i < a.size(); ++i) a(i) = normal(gen);
    return a;
}

inline bool same(const Eigen::ArrayXXd& a, const Eigen::ArrayXXd& b) {
    // Sizes are compared first, because Eigen's elementwise comparison requires equal dimensions.
    return a.rows() == b.rows() && a.cols() == b.cols() && (a == b).all();
}

inline std::string category(int i) { return std::to_string(i); }

inline void writeArray(gs::AbsArchive& archive, const Eigen::ArrayXXd& a, const char* name, const char* category) {
    const gs::ArchiveRecord<Eigen::ArrayXXd> record(a, name, category);
    archive << record;
    archive.flush();
}

// Writes nbItems arrays of rows x cols under "a" and categories 0, 1, ...
inline void writeArrays(const char* mode, int nbItems, int rows, int cols) {
    // The archive closes on return, so callers can reopen or patch its files next.
    gs::BinaryFileArchive archive("t1", mode);
    ASSERT_TRUE(archive.isOpen()) << archive.error();
    for (int i = 0; i < nbItems; ++i) writeArray(archive, seededArray(rows, cols, i), "a", category(i).c_str());
}

inline Eigen::ArrayXXd readArray(gs::AbsArchive& archive, const char* name, const char* category, unsigned index = 0) {
    gs::Reference<Eigen::ArrayXXd> reference(archive, name, category);
    Eigen::ArrayXXd out;
    reference.restore(index, &out);
    return out;
}

// Every test runs in a fresh directory of its own, so relative names give
// the URIs of the stored forms.
class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/murvex-gs-archive-XXXXXX";
        // mkdtemp writes the generated name into pattern, which therefore has to be a writable
        // array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_previous = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // The working directory is shared by the whole process and is left before it is removed.
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Runs body in a child process (resource limits stay there) and returns
    // its exit code.
    static int inChild(const std::function<int()>& body) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        // _exit keeps the child from running the parent's exit handlers and the rest of the test.
        if (pid == 0) _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit code has 8 bits; death by SIGKILL (9) gives 109.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    fs::path m_dir;
    fs::path m_previous;
};

} // namespace test
} // namespace gs
