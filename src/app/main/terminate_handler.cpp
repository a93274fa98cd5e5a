// Every RunTimeError is caught by the run, so std::terminate is reached only through a defect.
// Replacing libstdc++'s verbose handler keeps its demangler, some 40 KB that every start would
// map, out of the program.
#include <cstdlib>

namespace __gnu_cxx {
// The name is libstdc++'s own: defining it here is what replaces its handler.
void __verbose_terminate_handler() {  // NOLINT(bugprone-reserved-identifier)
  std::abort();
}
}  // namespace __gnu_cxx
