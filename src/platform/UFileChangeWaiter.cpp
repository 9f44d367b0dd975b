// The inotify watch of a database's folder and the watch loop around the sync passes.
#include "platform/UFileChangeWaiter.h"

#include "base/UExceptions.h"
#include "platform/UProcessControl.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvessa {

namespace {

using TClock = std::chrono::steady_clock;

std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string NameOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The file a link leads to (SQLite writes the -wal file beside it); the name itself when it is no
// link or does not exist yet.
std::string ResolvedFile(const std::string& file) {
    char* resolved = ::realpath(file.c_str(), nullptr);
    if (resolved == nullptr) return file;
    std::string path(resolved);
    std::free(resolved);
    return path;
}

} // namespace

TFileChangeWaiter::TFileChangeWaiter(const std::string& databaseFile) {
    const std::string file = ResolvedFile(databaseFile);
    DatabaseName_ = NameOf(file);
    WalName_ = DatabaseName_ + "-wal";
    Inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (Inotify_ < 0) throw EInOutError(errno, std::string("Cannot watch for changes: ") + std::strerror(errno));
    const std::string folder = FolderOf(file);
    // A rollback-journal database is written in place; a WAL database writes its -wal file, which
    // may be made anew after a checkpoint, so the folder is watched and not the files.
    if (::inotify_add_watch(Inotify_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        const int error = errno;
        ::close(Inotify_);
        throw EInOutError(error, "Cannot watch the folder \"" + folder + "\" for changes: " + std::strerror(error));
    }
}

TFileChangeWaiter::~TFileChangeWaiter() { ::close(Inotify_); }

bool TFileChangeWaiter::TakeEvents() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool watched = false;
    for (;;) {
        const ssize_t length = ::read(Inotify_, buffer.data(), buffer.size());
        if (length <= 0) return watched; // EAGAIN: nothing more pending
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            if (event->len > 0) {
                const std::string name(event->name);
                if (name == DatabaseName_ || name == WalName_) watched = true;
            }
            if ((event->mask & IN_Q_OVERFLOW) != 0) watched = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TFileChangeWake TFileChangeWaiter::Wait(std::chrono::milliseconds longest, std::chrono::milliseconds settle) {
    const TClock::time_point deadline = TClock::now() + longest;
    std::array<pollfd, 2> waited{{{Inotify_, POLLIN, 0}, {StopSignalDescriptor(), POLLIN, 0}}};
    const nfds_t count = waited[1].fd >= 0 ? 2 : 1;
    bool changed = false;
    TClock::time_point settled{};
    for (;;) {
        if (ReceivedStopSignal() != 0) return TFileChangeWake::Stopped;
        const TClock::time_point now = TClock::now();
        const TClock::time_point until = changed ? settled : deadline;
        if (now >= until) return changed ? TFileChangeWake::Changed : TFileChangeWake::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        if (::poll(waited.data(), count, static_cast<int>(left)) < 0 && errno != EINTR)
            throw EInOutError(errno, std::string("Cannot wait for changes: ") + std::strerror(errno));
        if ((waited[0].revents & POLLIN) != 0 && TakeEvents() && !changed) {
            changed = true;
            settled = TClock::now() + settle;
        }
    }
}

bool WatchForChanges(TFileChangeWaiter& waiter, const std::function<bool()>& pass, std::chrono::milliseconds longest,
                     std::chrono::milliseconds settle) {
    for (;;) {
        if (!pass()) return false;
        if (ReceivedStopSignal() != 0 || waiter.Wait(longest, settle) == TFileChangeWake::Stopped) return true;
    }
}

} // namespace corvessa
