/*
 * Checks open_cached_file, a MuPDF stream over a file on disk, by comparing random seeks and reads
 * with the bytes known to be in the file, and checks that its failures surface as MuPDF
 * exceptions. Context owns one fz_context per test, and TempFile writes seeded pseudo-random bytes
 * and deletes the file in its destructor. Each stream is dropped with fz_drop_stream before its
 * Context goes out of scope, because the stream belongs to that context.
 */
#include "backend/file_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quillstone::backend {
namespace {

struct Context {
    // Default allocator and locks (the two nulls) and an unbounded resource store.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    ~Context() { fz_drop_context(ctx); }
};

// A file of pseudo-random bytes, removed when the test ends.
struct TempFile {
    std::string path;
    std::vector<unsigned char> bytes;
    explicit TempFile(std::size_t size) {
        // The size is part of the file name, so files of different sizes in one run do not
        // overwrite each other.
        path = (std::filesystem::temp_directory_path() /
                ("quillstone-file-stream-" + std::to_string(size) + ".bin"))
                   .string();
        // Seeding with the size makes each file's contents the same on every run.
        std::mt19937 gen(static_cast<unsigned>(size));
        bytes.resize(size);
        for (auto& b : bytes) b = static_cast<unsigned char>(gen());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// Random seeks and reads of random lengths, all three ways of seeking, against the bytes the
// file holds: enough hops across a file many blocks long that blocks are evicted and read again.
TEST(CachedFile, ReadsWhatTheFileHoldsAcrossSeeks) {
    // An empty file, a one-byte file, sizes at and one byte past 16 KiB, and a file of 700,000
    // bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16 * 1024},
                             std::size_t{16 * 1024 + 1}, std::size_t{700 * 1000}}) {
        TempFile file(size);
        Context c;
        fz_stream* stm = open_cached_file(c.ctx, file.path.c_str());
        std::mt19937 gen(7);
        const auto n = static_cast<std::int64_t>(size);
        std::vector<unsigned char> got(40000);
        for (int step = 0; step < 2000; ++step) {
            const int how = static_cast<int>(gen() % 3);
            // Targets run up to size + 9, so some seeks land past the end: a 1-byte file gets
            // targets 0 to 10. An empty file always seeks to 0.
            std::int64_t target = n ? static_cast<std::int64_t>(gen() % (size + 10)) : 0;
            if (how == SEEK_SET) {
                fz_seek(c.ctx, stm, target, SEEK_SET);
            } else if (how == SEEK_CUR) {
                const std::int64_t here = fz_tell(c.ctx, stm);
                // The offset is taken from the current position, so all three seek modes aim at
                // the same absolute target.
                fz_seek(c.ctx, stm, target - here, SEEK_CUR);
            } else {
                fz_seek(c.ctx, stm, target - n, SEEK_END);
            }
            ASSERT_EQ(fz_tell(c.ctx, stm), target) << size << " step " << step;
            const std::size_t want = gen() % (step % 10 == 0 ? got.size() : 64);
            const std::size_t read = fz_read(c.ctx, stm, got.data(), want);
            // Zero when the target is at or past the end, so the read must return nothing.
            const std::size_t left = target < n ? static_cast<std::size_t>(n - target) : 0;
            ASSERT_EQ(read, std::min(want, left)) << size << " step " << step;
            for (std::size_t i = 0; i < read; ++i) {
                ASSERT_EQ(got[i], file.bytes[static_cast<std::size_t>(target) + i])
                    << size << " step " << step << " byte " << i;
            }
            // A short read means the end of the file was reached, and the next byte must be EOF.
            if (read < want) {
                EXPECT_EQ(fz_read_byte(c.ctx, stm), EOF);
            }
        }
        fz_drop_stream(c.ctx, stm);
    }
}

// Failures must be raised through fz_try/fz_catch, not hidden in a return value.
TEST(CachedFile, ErrorsAreMuPDFErrors) {
    Context c;
    bool threw = false;
    fz_try(c.ctx) { open_cached_file(c.ctx, "/nonexistent/quillstone.pdf"); }
    fz_catch(c.ctx) { threw = true; }
    EXPECT_TRUE(threw);

    TempFile file(100);
    fz_stream* stm = open_cached_file(c.ctx, file.path.c_str());
    threw = false;
    fz_try(c.ctx) { fz_seek(c.ctx, stm, -1, SEEK_SET); }
    fz_catch(c.ctx) { threw = true; }
    EXPECT_TRUE(threw);
    // The stream is still usable after a refused seek.
    fz_seek(c.ctx, stm, 99, SEEK_SET);
    // Byte 99 is the last one of the 100-byte file, so the read after it reaches EOF.
    EXPECT_EQ(fz_read_byte(c.ctx, stm), file.bytes[99]);
    EXPECT_EQ(fz_read_byte(c.ctx, stm), EOF);
    fz_drop_stream(c.ctx, stm);
}

} // namespace
} // namespace quillstone::backend
