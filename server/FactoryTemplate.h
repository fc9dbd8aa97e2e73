// The table of COM classes the module serves, one entry per class.
#pragma once

#include "platform/PlatformTypes.h"
#include "framework/ComObjectBase.h"
#include "framework/MovieSetup.h"

namespace qm {

struct FactoryTemplate {
    // Makes one object: its own non-delegating IUnknown (no reference yet),
    // or null. A failure reported through result with an object means the
    // object is to be deleted again.
    using CreateFunction = ComObjectBase* (*)(IUnknown* outer, HRESULT* result);
    // Called at module load (TRUE) and unload (FALSE).
    using InitRoutine = void (*)(BOOL loading, const CLSID* classId);

    const wchar_t* displayName;
    const CLSID* classId;
    CreateFunction createFunction;
    InitRoutine initRoutine;
    const AMOVIESETUP_FILTER* setupFilter;
};

extern const FactoryTemplate factoryTemplates[];
extern const int factoryTemplateCount;

}  // namespace qm
