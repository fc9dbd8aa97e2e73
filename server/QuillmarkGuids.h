// The module's GUIDs moved to the public headers; kept for existing includes.
#pragma once

#include "quillmark/QuillmarkGuids.h"
