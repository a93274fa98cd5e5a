/*
 * Answers from values the test sets, counting clock reads, time zone loads and pauses, and noting
 * them and version queries in the journal if one is attached. Environment lookups leave no note.
 */
#include "support/fake_system.hpp"

namespace vornik::testing {

void FakeSystem::note(const char* what) {
  if (journal != nullptr) journal->emplace_back(what);
}

platform::ClockReading FakeSystem::read_local_clock() {
  ++clock_reads;
  note("clock");
  return clock;
}

std::optional<std::string> FakeSystem::environment(std::string_view name) {
  const auto it = env.find(std::string(name));
  // A variable set to an empty text is still found; only a missing name gives nullopt.
  if (it == env.end()) return std::nullopt;
  return it->second;
}

platform::SystemVersion FakeSystem::version() {
  note("version");
  return system_version;
}

void FakeSystem::load_time_zone() {
  ++time_zone_loads;
  note("time zone");
}

void FakeSystem::pause_before_key() {
  ++pauses;
  note("pause");
}

}  // namespace vornik::testing
