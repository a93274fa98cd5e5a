// A file of app/ that includes a header of io/'s own: app links io, but sees only its include
// folder.
#include "file_opening.hpp"
#include "io/run_program.hpp"
