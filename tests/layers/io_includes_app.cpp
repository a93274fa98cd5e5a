// A file of io/ that includes a header of app/, the layer above it.
#include "app/marks.hpp"
#include "io/run_program.hpp"
