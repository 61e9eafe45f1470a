// Outputs through a temporary name and a rename (see output_file.h).
#include "platform/file/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Always returns false, so a check can end with return Refuse(...). When error is null, only the
// false is returned.
bool Refuse(std::string* error, const char* path, const std::string& why) {
    if (error) *error = std::string("cannot write '") + path + "': " + why;
    return false;
}

// "a.txt" gives ".", "/a" gives "/", and "out/x/a.avi" gives "out/x".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool OutputCheck(const char* path, bool mustSeek, OutputFile* out, std::string* error) {
    *out = OutputFile();
    out->path = path;
    out->target = path;
    struct stat info;
    // lstat, not stat, so a symbolic link is seen as itself and handled below.
    if (lstat(path, &info) != 0) {
        // Any failure other than a missing name refuses the path.
        if (errno != ENOENT) return Refuse(error, path, std::strerror(errno));
        // A new file: its folder must exist and take new files.
        const std::string folder = FolderOf(out->target);
        struct stat folderInfo;
        if (stat(folder.c_str(), &folderInfo) != 0) return Refuse(error, path, std::strerror(errno));
        if (!S_ISDIR(folderInfo.st_mode)) return Refuse(error, path, std::strerror(ENOTDIR));
        if (access(folder.c_str(), W_OK | X_OK) != 0) return Refuse(error, path, std::strerror(errno));
        return true;
    }
    // A link to a regular file is resolved to its real path, so the temporary file and the rename
    // land beside that file and the link itself is kept. Other links are judged by the type stat
    // reports for what they name.
    if (S_ISLNK(info.st_mode)) {
        if (stat(path, &info) != 0)
            return Refuse(error, path, std::string("it is a link to nothing (") + std::strerror(errno) + ")");
        if (S_ISREG(info.st_mode)) {
            char resolved[PATH_MAX];
            if (!realpath(path, resolved)) return Refuse(error, path, std::strerror(errno));
            out->target = resolved;
        }
    }
    if (S_ISDIR(info.st_mode)) return Refuse(error, path, "it is a folder");
    // Devices, pipes, terminals and sockets are written straight into, since there is nothing
    // there to truncate or replace.
    if (!S_ISREG(info.st_mode)) {
        if (mustSeek && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
            return Refuse(error, path, "a video needs a file it can seek in, not a pipe");
        out->straight = true;
        out->existed = true;
        return true;
    }
    out->existed = true;
    // Write-protected stays protected, for every user: the file is replaced, never written over.
    if ((info.st_mode & 0222) == 0) return Refuse(error, path, "it is read-only");
    if (access(out->target.c_str(), W_OK) != 0) return Refuse(error, path, std::strerror(errno));
    const std::string folder = FolderOf(out->target);
    // The temporary file is created in the target's folder, so that folder must take new files
    // even when the file already exists.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Refuse(error, path, "its folder '" + folder + "' takes no new files (" + std::strerror(errno) + ")");
    return true;
}

bool OutputOpen(const char* path, bool mustSeek, OutputFile* out, std::string* error) {
    if (!OutputCheck(path, mustSeek, out, error)) return false;
    if (out->straight) {
        // Neither O_CREAT nor O_TRUNC: a straight output is opened as it stands.
        out->fd = open(path, O_WRONLY | O_CLOEXEC);
        if (out->fd < 0) return Refuse(error, path, std::strerror(errno));
        // OutputCheck refuses only pipes and sockets. Here a failing lseek refuses any other
        // output that cannot seek.
        if (mustSeek && lseek(out->fd, 0, SEEK_CUR) < 0) {
            close(out->fd);
            out->fd = -1;
            return Refuse(error, path, "a video needs a file it can seek in");
        }
        return true;
    }
    mode_t mode = 0666;
    struct stat info;
    // The existing file's permission bits, including setuid, setgid and sticky, carry over. A new
    // output gets 0666 less the umask.
    if (out->existed && stat(out->target.c_str(), &info) == 0) mode = info.st_mode & 07777;
    const std::string base = out->target + ".tmp" + std::to_string(getpid());
    // O_EXCL never opens a file that is already there. On EEXIST the next name is tried, so pid
    // 4242 gives a.avi.tmp4242, then a.avi.tmp4242-1, up to -99. Any other error stops the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        out->temporary = attempt ? base + "-" + std::to_string(attempt) : base;
        out->fd = open(out->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (out->fd >= 0 || errno != EEXIST) break;
    }
    if (out->fd < 0) {
        // errno is saved before clear() and Refuse can change it.
        const int why = errno;
        out->temporary.clear();
        return Refuse(error, path, std::strerror(why));
    }
    if (out->existed) fchmod(out->fd, mode);  // the umask may have narrowed it
    return true;
}

bool OutputCommit(OutputFile* out, std::string* error) {
    bool ok = true;
    // fd is set to -1 before OutputAbandon runs, so the file is not closed twice.
    if (out->fd >= 0 && close(out->fd) != 0) ok = Refuse(error, out->path.c_str(), std::strerror(errno));
    out->fd = -1;
    // A straight output has no temporary name and is finished once it is closed.
    if (ok && !out->temporary.empty() && std::rename(out->temporary.c_str(), out->target.c_str()) != 0)
        ok = Refuse(error, out->path.c_str(), std::strerror(errno));
    if (!ok) {
        OutputAbandon(out);
        return false;
    }
    // With temporary cleared, a later OutputAbandon unlinks nothing.
    out->temporary.clear();
    return true;
}

// A second call does nothing, because fd is -1 and temporary is empty. For a straight output it
// only closes.
void OutputAbandon(OutputFile* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
    if (!out->temporary.empty()) unlink(out->temporary.c_str());
    out->temporary.clear();
}
