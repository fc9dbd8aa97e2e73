/* Everything an application needs to embed the Quillmark source filter:
 * include this one header (and <initguid.h> before it in one file, for the
 * GUIDs' definitions). Each header of include/quillmark/ is added here.
 */
#ifndef QUILLMARK_H
#define QUILLMARK_H

#include "QuillmarkGuids.h"
#include "ISegmentPathsLoad.h"
#include "ISegmentSourceInfo.h"

#endif /* QUILLMARK_H */
