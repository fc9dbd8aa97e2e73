// How many segment files a load opens at once: on Windows the DWORD value
// FilesInFlight under HKEY_CURRENT_USER\Software\Quillmark, or else under
// HKEY_LOCAL_MACHINE\Software\Quillmark, which the filter and the Media
// Foundation handler read at every load. The tool's own settings (its
// option, the environment variable QUILLMARK_FILES_IN_FLIGHT) come first
// and reach the load as an explicit count.
#pragma once

namespace qm {

// The setting, clamped to 1 .. SegmentOpener::kMostFilesInFlight; the
// default (SegmentOpener::kDefaultFilesInFlight) where none is given or it
// is not a number. 1 opens each segment when the load comes to it.
int ConfiguredFilesInFlight();

// A setting's text as a count: the default for nothing or not a number.
int FilesInFlightFromText(const char* text);

}  // namespace qm
