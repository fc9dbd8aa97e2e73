/*
 * Runs the tree walk on a borrowed parent, which remains the caller's.
 */
#include "server/DeleteKeyTree.h"

#include "server/RegistryKey.h"

namespace qm {

HRESULT DeleteKeyTree(HKEY parent, const std::string& name) {
    return DeleteKeyTreeUnder(RegistryKey::Borrow(parent), name);
}

}  // namespace qm
