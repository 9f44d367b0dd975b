/*
 * Path helpers that split and join POSIX paths on '/' and '.', stat-based tests of what a path
 * names, and whole-file reads and writes through raw descriptors. Reads loop until end of file and
 * retry on EINTR. Writes go through ReplaceFile, which writes a temporary beside the target and
 * renames it over the target, so readers see either the old content or the new.
 * WriteFileAtomically keeps an existing file's mode or uses the umask default, while
 * WriteFileDurably takes a given mode and also flushes file and folder. Failures raise EInOutError
 * carrying the errno and the path.
 */
#include "base/UFileUtils.h"

#include "base/UExceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvessa {

std::string ExtractFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// A dot before the last slash belongs to a folder name: "a.d/file" has no extension, and
// "dir/x.tar.gz" gives ".gz".
std::string ExtractFileExt(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(path.substr(dot));
}

// Example: "s.db" with ".sync" gives "s.sync"; a path with no extension just has it appended.
std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    const std::string current = ExtractFileExt(path);
    return std::string(path.substr(0, path.size() - current.size())) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

// Stops at one character so "/" stays the root rather than becoming empty; "a//" becomes "a".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// If absolute fails, the path is returned as given; lexically_normal removes "." and ".." without
// looking at the disk.
std::string ExpandFileName(std::string_view path) {
    if (path.empty()) return {};
    std::error_code error;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return std::string(path);
    return absolute.lexically_normal().string();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for a regular file, or when stat fails with ENOENT; any other stat error, or any other kind
// of file, gives false.
bool IsRegularFileOrAbsent(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
    return errno == ENOENT;
}

// The create error is ignored and success is judged by whether the folder exists afterwards, so an
// already existing folder also returns true.
bool ForceDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(ExcludeTrailingPathDelimiter(path), error);
    return DirectoryExists(ExcludeTrailingPathDelimiter(path));
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string ReadFileText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInOutError::FromErrno(errno, path);
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw EInOutError::FromErrno(error, path);
        }
        if (count == 0) break;
        content.append(buffer, size_t(count));
    }
    ::close(fd);
    return content;
}

namespace {

// Writes content through a temporary file in the same folder, given mode, then renames it over
// path; durable flushes the file before the rename and the folder after it.
void ReplaceFile(const std::string& path, std::string_view content, mode_t mode, bool durable) {
    // mkstemp replaces the six X with a unique suffix and creates the file with owner-only access;
    // the fchmod below then sets the wanted mode, which the umask does not trim.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw EInOutError::FromErrno(errno, path);
    // Closes and removes the temporary before throwing, so a failed write leaves the target
    // untouched.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw EInOutError::FromErrno(error, path);
    };
    if (::fchmod(fd, mode) != 0) fail(errno);
    // write may write fewer bytes than asked, so the loop continues from where it stopped.
    for (size_t written = 0; written < content.size();) {
        const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += size_t(count);
    }
    if (durable && ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw EInOutError::FromErrno(error, path);
    }
    // The temporary sits in the same folder, so the rename stays on one filesystem and replaces
    // the target in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw EInOutError::FromErrno(error, path);
    }
    if (!durable) return;
    // The rename itself reaches the disk with its folder.
    std::string folder = ExtractFilePath(path);
    if (folder.empty()) folder = ".";
    // A failure to open or flush the folder is ignored, because the file itself was already
    // flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
    struct stat existing {};
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a new file
    // gets 0666 less the mask, for example 0644 with mask 022.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode_t(0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }());
    ReplaceFile(path, content, mode, false);
}

void WriteFileDurably(const std::string& path, std::string_view content, mode_t mode) {
    ReplaceFile(path, content, mode, true);
}

// Creates the file with that mode if it is missing, and fchmod sets the mode on an existing file
// too; errno from fchmod is kept across close so the caller sees why it failed.
bool SetFileMode(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool changed = ::fchmod(fd, mode) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return changed;
}

} // namespace corvessa
