// The base of every counted, aggregatable COM object of the module.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

// Live counted objects and class factories of the module; the unload check
// reads it. Changed only by interlocked operations.
extern volatile LONG objectCount;

// The object's own IUnknown, which never delegates. Its three slots have the
// layout and calling convention of IUnknown, so a pointer to it is handed out
// as the object's IUnknown (to the outer object when aggregated).
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE OwnAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE OwnRelease() = 0;
};

class ComObjectBase : public INonDelegatingUnknown {
public:
    // outer: the aggregating object's IUnknown, or null for a stand-alone object.
    explicit ComObjectBase(IUnknown* outer);
    virtual ~ComObjectBase();
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE OwnAddRef() override;
    ULONG STDMETHODCALLTYPE OwnRelease() override;

    // Where every interface of the object sends its IUnknown calls.
    IUnknown* Owner() const { return owner; }
    // The non-delegating IUnknown as an IUnknown pointer (no reference added).
    IUnknown* NonDelegatingUnknown() { return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)); }

    // Hands out an interface: stores it in *out and adds a reference through it.
    static HRESULT ReturnInterface(IUnknown* iface, void** out);
    template <typename Interface>
    static HRESULT ReturnInterface(Interface* iface, void** out) {
        return ReturnInterface(static_cast<IUnknown*>(iface), out);
    }

    // The own reference count, for tests and diagnostics.
    LONG ReferenceCount() const { return refCount; }

private:
    IUnknown* owner;  // no reference held
    volatile LONG refCount = 0;
};

}  // namespace qm

// The IUnknown methods of every published interface of a class derived from
// ComObjectBase: they go to the owner. A class that adds interfaces declares
// this once; it then overrides the IUnknown slots of all of them.
#define QM_DELEGATING_UNKNOWN                                                  \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { \
        return Owner()->QueryInterface(id, out);                               \
    }                                                                          \
    ULONG STDMETHODCALLTYPE AddRef() override { return Owner()->AddRef(); }    \
    ULONG STDMETHODCALLTYPE Release() override { return Owner()->Release(); }
