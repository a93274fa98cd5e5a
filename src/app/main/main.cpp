/*
 * Runs the main routine on the native platform and returns its status to the caller.
 */
#include "app/main_routine.hpp"
#include "io/run_program.hpp"
#include "platform/native.hpp"

int main(int argc, char** argv) {
  vornik::platform::Native native(argc, argv);
  vornik::platform::Platform platform = native.platform();
  return vornik::run_program(platform, vornik::main_routine);
}
