// The one definition of the private load interface's GUID, which the public
// headers leave out.
#include <initguid.h>

#include "source/ISegmentListLoad.h"
