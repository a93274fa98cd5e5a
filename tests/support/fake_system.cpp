#include "support/fake_system.hpp"
