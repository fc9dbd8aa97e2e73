#include "platform/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/FileDescriptor.h"
#include "platform/InFlight.h"

namespace qm {

namespace {

// The names a folder's listing shows that may be regular files (some file
// systems do not tell the type; those are looked at too).
struct Folder {
    FileDescriptor descriptor;
    std::set<std::string> names;
};

void ListFolder(const std::string& path, Folder* folder) {
    folder->descriptor = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->descriptor) return;
    // The stream takes a descriptor of its own, closed with it.
    DIR* stream = ::fdopendir(::dup(folder->descriptor.Get()));
    if (stream == nullptr) {
        folder->descriptor.Reset();
        return;
    }
    while (const dirent* entry = ::readdir(stream))
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) folder->names.insert(entry->d_name);
    ::closedir(stream);
}

// Whether the mode bits let this process read the file: a file they do not
// is opened at the load, which says so as it always has. Access lists may
// still refuse; the open at the first read tells that.
class Reader {
public:
    Reader() : user(::geteuid()) {
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            groups.resize(static_cast<size_t>(count));
            groups.resize(static_cast<size_t>(std::max(0, ::getgroups(count, groups.data()))));
        }
        groups.push_back(::getegid());
    }
    bool MayRead(const struct stat& st) const {
        if (user == 0) return true;
        if (st.st_uid == user) return (st.st_mode & S_IRUSR) != 0;
        if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) return (st.st_mode & S_IRGRP) != 0;
        return (st.st_mode & S_IROTH) != 0;
    }

private:
    uid_t user;
    std::vector<gid_t> groups;
};

}  // namespace

std::vector<ListedFile> ListFiles(const std::vector<std::string>& paths, int inFlight) {
    std::vector<ListedFile> out(paths.size());
    std::map<std::string, Folder> folders;
    struct Look {
        size_t index;
        int folder;
        std::string name;
    };
    std::vector<Look> looks;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        // Lists written on Windows name folders with backslashes, as the open reads them.
        std::string path = paths[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        const size_t cut = path.rfind('/');
        const std::string folderPath = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (name.empty() || name == "." || name == "..") continue;
        auto [at, fresh] = folders.try_emplace(folderPath);
        if (fresh) ListFolder(folderPath, &at->second);
        if (!at->second.descriptor || at->second.names.count(name) == 0) continue;
        looks.push_back({i, at->second.descriptor.Get(), std::move(name)});
    }
    const Reader reader;
    RunInFlight(looks.size(), inFlight, [&](size_t j) {
        const Look& look = looks[j];
        struct stat st;
        // A link is not followed: it is opened at the load, as it always was.
        if (::fstatat(look.folder, look.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !reader.MayRead(st))
            return;
        ListedFile& file = out[look.index];
        file.facts = FileStatOf(st);
        file.identityKnown = true;
        file.listed = true;
    });
    return out;
}

}  // namespace qm
