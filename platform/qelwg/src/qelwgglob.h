// qelwgglob.h - the unit's global attribute values, shared by the FUDR encoder (which sets the
// data-phase time-out) and the attribute calls (which read it). Guarded by a mutex inside.
#ifndef QELWGGLOB_H
#define QELWGGLOB_H

#include <cstdint>

namespace qelwg {

void setGlobalTimeout(uint32_t seconds);
uint32_t globalTimeout();

}  // namespace qelwg

#endif  // QELWGGLOB_H
