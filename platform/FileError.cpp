/*
 * Maps a platform error number to a FileCause and gives each cause its text and key.
 * FileErrorFromCode keeps the raw number beside the cause, so a code that ends as Other can still
 * be told apart. Both name functions read one constant table through NamesOf. Of the two switches
 * only one is compiled: GetLastError codes on Windows, errno values elsewhere.
 */
#include "platform/FileError.h"

#ifdef _WIN32
#include "platform/PlatformTypes.h"
#else
#include <cerrno>
#endif

namespace qm {

namespace {
struct CauseNames {
    const char* text;
    const char* key;
};
// Rows follow the order of FileCause's enumerators, because NamesOf uses the cause's number as the
// index: NotFound is 1 and finds "not-found". Two swapped rows would still compile and give the
// wrong words.
constexpr CauseNames kNames[] = {
    {"no error", "none"},
    {"not found", "not-found"},
    {"access denied", "access-denied"},
    {"in use by another program", "in-use"},
    {"is a folder", "is-folder"},
    {"not a regular file", "not-regular-file"},
    {"the path is too long for the platform", "name-too-long"},
    {"the name cannot be represented", "bad-name"},
    {"I/O error", "io-error"},
    {"failed", "other"},
    {"too many open files", "too-many-open-files"},
    {"out of memory", "out-of-memory"},
    {"holds fewer bytes than when it was loaded", "shortened"},
    {"is the list file itself", "is-the-list"},
    {"deleted while the recording was followed", "deleted"},
    {"rewritten while the recording was followed", "rewritten"},
    {"is no longer the file the load found under its name (replaced or rewritten since)", "replaced"},
};
// Replaced is 16, so 17 rows are required. A cause added after Replaced has to take its place in
// this check, or its missing row would go unnoticed.
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<uint32_t>(FileCause::Replaced) + 1,
              "one text and key for every cause");
// A number beyond the table, as a cast could make, gets the row of Other, so the result always
// refers to a real row.
const CauseNames& NamesOf(FileCause cause) {
    const auto i = static_cast<uint32_t>(cause);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : kNames[static_cast<uint32_t>(FileCause::Other)];
}
}  // namespace

const char* FileCauseText(FileCause cause) { return NamesOf(cause).text; }
const char* FileCauseKey(FileCause cause) { return NamesOf(cause).key; }

// Causes that are not the platform's, such as Shortened or Replaced, never come from here.
FileError FileErrorFromCode(uint32_t code) {
    FileError e;
    e.code = code;
#ifdef _WIN32
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        e.cause = FileCause::NotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        e.cause = FileCause::AccessDenied;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        e.cause = FileCause::InUse;
        break;
    case ERROR_DIRECTORY:
        e.cause = FileCause::IsFolder;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        e.cause = FileCause::NameTooLong;
        break;
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_BAD_PATHNAME:
        e.cause = FileCause::BadName;
        break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_HANDLE_EOF:
        e.cause = FileCause::IoError;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        e.cause = FileCause::TooManyOpenFiles;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
        e.cause = FileCause::OutOfMemory;
        break;
    default:
        // Zero gives None, for which Failed() is false; any other unlisted code still counts as a
        // failure.
        e.cause = code == 0 ? FileCause::None : FileCause::Other;
        break;
    }
#else
    switch (code) {
    case ENOENT:
    // ENOTDIR means that a part of the path before the last is not a folder, so nothing can be
    // there under that name.
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        e.cause = FileCause::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        e.cause = FileCause::AccessDenied;
        break;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        e.cause = FileCause::InUse;
        break;
    case EISDIR:
        e.cause = FileCause::IsFolder;
        break;
    case ENAMETOOLONG:
        e.cause = FileCause::NameTooLong;
        break;
    case EILSEQ:
        e.cause = FileCause::BadName;
        break;
    case EIO:
        e.cause = FileCause::IoError;
        break;
    // EMFILE is the process's limit and ENFILE the system's. These two and ENOMEM are the codes
    // that make IsProcessLimit() true, so they must not fall to Other.
    case EMFILE:
    case ENFILE:
        e.cause = FileCause::TooManyOpenFiles;
        break;
    case ENOMEM:
        e.cause = FileCause::OutOfMemory;
        break;
    default:
        e.cause = code == 0 ? FileCause::None : FileCause::Other;
        break;
    }
#endif
    return e;
}

}  // namespace qm
