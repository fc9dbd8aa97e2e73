/*
 * Decides whether a mount can be tried, before anything is mounted. Both checks return an empty
 * MountCheck for success, or an exit code with the sentence to show the user. CheckMountPoint
 * resolves the path and has IsMountedAt look it up in the kernel's mount table, whose escaped
 * fields Unescape decodes.
 */
#include "tools/mount/MountPoint.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qm::tool {

namespace {

constexpr const char* kFuseDevice = "/dev/fuse";
// Where libfuse finds its mount helper for users other than root.
constexpr const char* kMountHelper = "/usr/bin/fusermount3";

// The table writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    // For "a\040b" the backslash at 1 has three octal digits after it: 040 is 32, a space. Adding
    // 3, with the loop's own step, moves on to "b". A backslash without three octal digits is
    // copied as it stands.
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

MountCheck Fail(int exit, std::string message) { return {exit, std::move(message)}; }

}  // namespace

// The comparison is of exact text, so folder must be absolute, with no symbolic links or trailing
// slash. Without a match, *what is left untouched.
bool IsMountedAt(const std::string& folder, std::string* what) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    bool found = false;
    // Later lines are mounted over earlier ones: the last match tells what is there now.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, at;
        if (!(fields >> id >> parent >> device >> root >> at) || Unescape(at) != folder) continue;
        std::string field, type, source;
        // A varying number of optional fields precedes a lone "-", so type and source can only be
        // found by reading up to it. From "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw",
        // *what becomes "ext4 /dev/sda1".
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        *what = type + " " + Unescape(source);
        found = true;
    }
    return found;
}

MountCheck CheckMountPoint(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the messages may change errno.
        const int error = errno;
        if (error == ENOENT) return Fail(kMountBadMountPoint, "the mountpoint '" + path + "' does not exist");
        // This is what stat reports for a FUSE mount whose serving process has died.
        if (error == ENOTCONN)
            return Fail(kMountBadMountPoint, "the mountpoint '" + path +
                                                 "' is a mount whose file system has gone away "
                                                 "(unmount it with fusermount3 -u)");
        if (error == EACCES) return Fail(kMountNoFuse, "no permission to reach the mountpoint '" + path + "'");
        return Fail(kMountBadMountPoint, "cannot use the mountpoint '" + path + "': " + std::strerror(error));
    }
    if (!S_ISDIR(st.st_mode)) return Fail(kMountBadMountPoint, "the mountpoint '" + path + "' is not a folder");
    // The table lists resolved paths, so a relative path or a symbolic link has to be resolved
    // before the lookup.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return Fail(kMountBadMountPoint, "cannot use the mountpoint '" + path + "': " + std::strerror(errno));
    // Looked up before write access is tested, so that a folder under a read-only mount is
    // reported as already mounted rather than as lacking permission.
    std::string what;
    if (IsMountedAt(resolved, &what))
        return Fail(kMountBadMountPoint, "the mountpoint '" + path + "' is already a mount (" + what +
                                             "); unmount it first or choose another folder");
    if (::geteuid() != 0 && ::access(path.c_str(), W_OK) != 0)
        return Fail(kMountNoFuse, "no permission to mount on '" + path +
                                      "': a user other than root needs write access to the mountpoint");
    return {};
}

// Presence and type of the device are required of every user. Beyond that, a user other than root
// needs just one of two ways in: read and write access to the device, or a helper that can be run.
// The mountpoint serves only for the message.
MountCheck CheckFuseDevice(const std::string& mountPoint) {
    struct stat st {};
    if (::stat(kFuseDevice, &st) != 0)
        return Fail(kMountNoFuse, std::string("FUSE is not available: ") + kFuseDevice + " " +
                                      (errno == ENOENT ? "does not exist (the kernel's fuse module is not "
                                                         "loaded, or this container has no such device)"
                                                       : std::string("cannot be reached: ") + std::strerror(errno)));
    if (!S_ISCHR(st.st_mode))
        return Fail(kMountNoFuse, std::string("FUSE is not available: ") + kFuseDevice + " is not a device");
    // Root opens the device itself; anybody else mounts through the helper.
    if (::geteuid() != 0 && ::access(kFuseDevice, R_OK | W_OK) != 0 && ::access(kMountHelper, X_OK) != 0)
        return Fail(kMountNoFuse, std::string("no permission to use ") + kFuseDevice + " and no " + kMountHelper +
                                      " to mount '" + mountPoint + "' through (install fuse3)");
    return {};
}

}  // namespace qm::tool
