/*
 * Wires the doubles by pointers into this object, which therefore cannot be copied.
 */
#include "support/fake_platform.hpp"

namespace vornik::testing {

FakePlatform::FakePlatform() {
  system.journal = &journal;
  display.journal = &journal;
  streams.journal = &journal;
  streams.display = &display;
}

}  // namespace vornik::testing
