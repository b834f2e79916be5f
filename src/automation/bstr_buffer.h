#pragma once
// Growing a BSTR in place: room made ahead for several appends, so that a
// statement joining many pieces either adds them all or none.

#include "automation/bstr.h"

namespace tarnix {

// Makes room for len code units in *target's buffer (a null BSTR becomes an
// empty one), so that SysAppendStringLen up to that length cannot fail. The
// text is kept. False when out of memory (the target is then unchanged).
bool SysReserveStringLen(BSTR* target, UINT len);

}  // namespace tarnix
