// Checks of the data layer's own invariants (the key trees' order, counts,
// links and levels; holds), made in debug builds and the sanitizer build
// (QV_CHECK_INVARIANTS, set by the build) and compiled out of the others.
// They cost a few node reads per change. A broken invariant is met as
// damage of the file (the change fails, the file is mended as for any
// damage), never an end of the program: a tree read from a damaged file can
// break them as well as a fault in this code.
#pragma once

namespace qv::data {

#if defined(QV_CHECK_INVARIANTS) && QV_CHECK_INVARIANTS
inline constexpr bool kCheckInvariants = true;
#else
inline constexpr bool kCheckInvariants = false;
#endif

}  // namespace qv::data
