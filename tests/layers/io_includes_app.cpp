// A file of io/ that includes the public header of app/, the layer above it.
#include "app/main_routine.hpp"
#include "io/run_program.hpp"
