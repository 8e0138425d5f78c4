/*
 * Reads and writes whole files through POSIX descriptors, each held in an Fd guard that closes it
 * on every return. The read and write loops retry a call interrupted by a signal (EINTR) and turn
 * any other failure into an IoError built from errno.
 */
#include "io/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone::io {

namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::variant<std::string, IoError> read_file(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return IoError::from_errno(errno);
    std::string bytes;
    struct stat st {};
    // The size of a regular file only sets the reservation; a pipe, an empty file or a failed
    // fstat reserves nothing, and the loop below still reads to end of file.
    if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::variant<bool, IoError> is_regular_file(const std::string& path) {
    // stat first: opening a pipe to look at it would wait for a writer, and use up the one
    // reading a pipe gets.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return IoError::from_errno(errno);
    if (!S_ISREG(st.st_mode)) return false;
    // Opening checks that the file is readable; Fd closes the descriptor again on return.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return IoError::from_errno(errno);
    return true;
}

std::optional<IoError> write_file(const std::string& path, std::string_view bytes) {
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (f.fd < 0) return IoError::from_errno(errno);
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked, so the view advances by what was written and
        // the loop retries the rest.
        const ssize_t n = ::write(f.fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    const int fd = f.fd;
    // Taking the descriptor out of the guard first lets close report its own error, and stops the
    // destructor from closing it a second time.
    f.fd = -1;
    if (::close(fd) != 0) return IoError::from_errno(errno);
    return std::nullopt;
}

std::optional<IoError> create_directories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return IoError::from_errno(ec.value());
    return std::nullopt;
}

} // namespace quillstone::io
