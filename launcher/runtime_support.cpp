// The C++ runtime's default terminate handler prints the uncaught exception's
// demangled type to standard error, which a GUI process does not have; it also
// links the whole demangler (about 50 KB) into the stub. A plain abort ends the
// process the same way without it.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
