// Every RunTimeError is caught by the run, so std::terminate is reached only through a defect.
// Replacing libstdc++'s verbose handler keeps its demangler, some 40 KB that every start would
// map, out of the program.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
