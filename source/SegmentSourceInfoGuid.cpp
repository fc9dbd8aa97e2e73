// Defines IID_ISegmentSourceInfo for the module (the header only declares it elsewhere).
#include <objbase.h>

#include <initguid.h>

#include "include/quillmark/ISegmentSourceInfo.h"
