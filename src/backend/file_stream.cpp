#include "backend/file_stream.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone::backend {

namespace {

// 4 blocks of 16 KB: enough for a content stream, the font or form it pauses for, and the
// cross-reference lookups in between, in 64 KB a reader. Twice as many blocks save a tenth of the
// reads, a few hundred over a whole paper.
constexpr std::size_t block_size = 16 * 1024;
constexpr int block_count = 4;

struct Block {
    std::int64_t offset = -1; // in the file; -1 while empty
    std::size_t length = 0;
    std::uint64_t used = 0; // when it was last read from, for evicting the oldest
    unsigned char* data = nullptr;
};

struct CachedFile {
    int fd = -1;
    std::int64_t size = 0;
    std::uint64_t clock = 0;
    Block blocks[block_count];
    Block* current = nullptr; // the block rp and wp point into, if any
};

void drop_cached_file(fz_context* ctx, void* state) {
    auto* file = static_cast<CachedFile*>(state);
    for (Block& b : file->blocks)
        fz_free(ctx, b.data);
    if (file->fd >= 0)
        close(file->fd);
    fz_free(ctx, file);
}

// The block holding `pos`, read from the file when no block holds it.
Block& block_at(fz_context* ctx, CachedFile& file, std::int64_t pos) {
    const std::int64_t start = pos - pos % static_cast<std::int64_t>(block_size);
    Block* oldest = &file.blocks[0];
    for (Block& b : file.blocks) {
        if (b.offset == start) {
            b.used = ++file.clock;
            return b;
        }
        if (b.used < oldest->used)
            oldest = &b;
    }
    Block& b = *oldest;
    b.offset = -1;
    b.length = 0;
    std::size_t got = 0;
    while (got < block_size) {
        const ssize_t n = pread(file.fd, b.data + got, block_size - got,
                                static_cast<off_t>(start) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    b.offset = start;
    b.length = got;
    b.used = ++file.clock;
    return b;
}

int next_cached_file(fz_context* ctx, fz_stream* stm, size_t) {
    auto& file = *static_cast<CachedFile*>(stm->state);
    // stm->pos is the file position of wp, and rp has caught up with it.
    const std::int64_t pos = stm->pos;
    Block& b = block_at(ctx, file, pos);
    const auto skip = static_cast<std::size_t>(pos - b.offset);
    if (skip >= b.length) {
        stm->rp = stm->wp = nullptr;
        file.current = nullptr;
        return EOF;
    }
    file.current = &b;
    stm->rp = b.data + skip;
    stm->wp = b.data + b.length;
    stm->pos = b.offset + static_cast<std::int64_t>(b.length);
    return *stm->rp++;
}

void seek_cached_file(fz_context* ctx, fz_stream* stm, std::int64_t offset, int whence) {
    auto& file = *static_cast<CachedFile*>(stm->state);
    std::int64_t target = offset;
    if (whence == SEEK_END)
        target = file.size + offset;
    else if (whence == SEEK_CUR)
        target = stm->pos - (stm->wp - stm->rp) + offset;
    if (target < 0) {
        // MuPDF's formatting has no 64-bit integers; nothing here may need a destructor.
        char where[32];
        std::snprintf(where, sizeof where, "%lld", static_cast<long long>(target));
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek to %s", where);
    }
    const Block* b = file.current;
    if (b && target >= b->offset && target < b->offset + static_cast<std::int64_t>(b->length)) {
        // Inside the block being read: only the read pointer moves.
        stm->rp = b->data + (target - b->offset);
        return;
    }
    file.current = nullptr;
    stm->rp = stm->wp = nullptr;
    stm->pos = target;
}

} // namespace

fz_stream* open_cached_file(fz_context* ctx, const char* path) {
    auto* file = static_cast<CachedFile*>(fz_calloc(ctx, 1, sizeof(CachedFile)));
    new (file) CachedFile();
    fz_try(ctx) {
        for (Block& b : file->blocks)
            b.data = static_cast<unsigned char*>(fz_malloc(ctx, block_size));
        file->fd = open(path, O_RDONLY | O_CLOEXEC);
        if (file->fd < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open %s: %s", path, strerror(errno));
        struct stat st {};
        if (fstat(file->fd, &st) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot stat %s: %s", path, strerror(errno));
        file->size = static_cast<std::int64_t>(st.st_size);
    }
    fz_catch(ctx) {
        drop_cached_file(ctx, file);
        fz_rethrow(ctx);
    }
    fz_stream* stm = fz_new_stream(ctx, file, next_cached_file, drop_cached_file);
    stm->seek = seek_cached_file;
    return stm;
}

} // namespace quillstone::backend
