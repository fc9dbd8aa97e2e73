// The one definition of each of the module's GUIDs for the code that links
// the COM side; the public header only declares them.
#include <initguid.h>

#include "quillmark/QuillmarkGuids.h"
