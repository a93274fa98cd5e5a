// The program with its clock pinned, for the cross-platform checks only; it is never installed
// or shipped. libfaketime pins the clock of the Linux program and of the Windows program under
// wine (both read the clock through the host's libc), but it reaches neither a statically
// linked program nor one run by the statically linked qemu, so the aarch64 build is checked
// through this program: the same main routine on the same native platform, except that the
// clock reads the time of day from VORNIK_TEST_CLOCK ("hh:mm:ss.cc"). The Linux build of it is
// checked against the real program under libfaketime, so that the two cannot drift apart.

#include "app/main_routine.hpp"
#include "io/run_program.hpp"
#include "pinned_clock.hpp"
#include "platform/native.hpp"

int main(int argc, char** argv) {
  vornik::platform::Native native(argc, argv);
  vornik::platform::Platform real = native.platform();
  vornik::cross::PinnedClock clock(real.system);
  vornik::platform::Platform platform{clock, real.files, real.display, real.streams};
  return vornik::run_program(platform, vornik::main_routine);
}
