// The questions and hand-overs an install script asks of the module about
// who holds the registration, through DllInstall ("regsvr32 /n /i:VERB"):
// the module compares paths as the system does, where a script would see
// the registry's text in a code page that may not hold the folder's name.
//   owner-self         S_OK when the class in the module's view is
//                      registered from this file, or not at all
//   owner-free         the same, or registered from a file that is gone
//   take-over:RECORD   keeps in RECORD (a file) the path of the DLL the
//                      registration is taken from, when that one is there
//   give-back:RECORD   registers the DLL RECORD names again, where it still
//                      is, and deletes RECORD; with another DLL holding the
//                      registration, registers nothing and hands RECORD on
//                      as leave does
//   leave:RECORD       with another DLL holding the registration: where its
//                      own record names this file, that record takes over
//                      this one's RECORD (or goes when there is none)
// A verb the module does not know is E_INVALIDARG; a question answered no
// is HRESULT_FROM_WIN32(ERROR_ALREADY_REGISTERED).
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

// The record's name beside each DLL, as install.cmd keeps it.
extern const wchar_t kTakenOverRecord[];

HRESULT AnswerInstallVerb(const wchar_t* verb);

}  // namespace qm
