// How many segment files a load opens at once: the setting a user gives,
// for the tool the environment variable QUILLMARK_FILES_IN_FLIGHT, for the
// filter and the Media Foundation handler the DWORD value FilesInFlight
// under HKEY_CURRENT_USER\Software\Quillmark, or else under
// HKEY_LOCAL_MACHINE\Software\Quillmark (the variable wins where both are).
#pragma once

namespace qm {

// The setting, clamped to 1 .. SegmentOpener::kMostFilesInFlight; the
// default (SegmentOpener::kDefaultFilesInFlight) where none is given or it
// is not a number. 1 opens each segment when the load comes to it.
int ConfiguredFilesInFlight();

// A setting's text as a count: the default for nothing or not a number.
int FilesInFlightFromText(const char* text);

}  // namespace qm
