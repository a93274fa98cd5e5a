// How a channel's file is found and opened, on the double as either platform has it: the name in
// capitals, the order of the steps, the wait for a lock and its bound.
#include "io/file_opening.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "error/run_time_error.hpp"
#include "support/fake_files.hpp"
#include "support/fake_system.hpp"

namespace vornik {
namespace {

using platform::FailureKind;
using testing::error_of;
using testing::FakeFiles;
using Calls = std::vector<std::string>;
using std::chrono::microseconds;

// The two platforms as the double plays them: a new file that comes locked (POSIX), or one whose
// lock is taken after it is made (Windows).
struct Flavour {
  const char* name;
  bool creates_locked;
};
constexpr Flavour flavours[] = {{"locked at birth", true}, {"locked after", false}};

class FileOpeningTest : public ::testing::Test {
 protected:
  // The code that opening raises, 0 when the file opened; the file is closed again.
  int open(FileMode mode, std::uint64_t* length = nullptr) {
    return error_of([&] {
      std::uint64_t got = 0;
      platform::FileHandle file = open_channel_file(fake, system, "F.DAT", mode, got);
      EXPECT_TRUE(file.is_open());
      if (length != nullptr) *length = got;
    });
  }

  FakeFiles fake;
  testing::FakeSystem system;
};

TEST_F(FileOpeningTest, TheNameInCapitalsTable) {
  struct Case {
    std::string name, case_sensitive, ignoring_case;
  };
  const std::vector<Case> cases = {
      {"vornikin.dat", "VORNIKIN.DAT", "VORNIKIN.DAT"},
      {"Vornik.Log", "VORNIK.LOG", "VORNIK.LOG"},
      {"az_AZ-09.x", "AZ_AZ-09.X", "AZ_AZ-09.X"},
      {"\xE9t\xE9.txt", "\xE9T\xE9.TXT", "\xE9T\xE9.TXT"},  // only the ASCII letters change
      // The directories of a case-sensitive system are its own.
      {"sub/dir/name.dat", "sub/dir/NAME.DAT", "SUB/DIR/NAME.DAT"},
      {"/tmp/Some.Dir/a.b", "/tmp/Some.Dir/A.B", "/TMP/SOME.DIR/A.B"},
  };
  for (const auto& c : cases) {
    fake.ignores_case = false;
    EXPECT_EQ(path_in_capitals(fake, c.name), c.case_sensitive) << c.name;
    fake.ignores_case = true;
    EXPECT_EQ(path_in_capitals(fake, c.name), c.ignoring_case) << c.name;
  }
}

TEST_F(FileOpeningTest, TheStepsInTheirOrder) {
  struct Case {
    const char* what;
    bool exists;
    FileMode mode;
    bool creates_locked;
    Calls calls, checks;
  };
  const std::vector<Case> cases = {
      {"existing, read",
       true,
       FileMode::Read,
       true,
       {"open F.DAT read"},
       {"status 1", "lock 1 read", "status 1"}},
      {"existing, append",
       true,
       FileMode::Append,
       false,
       {"open F.DAT read_write"},
       {"status 1", "lock 1 read_write", "status 1"}},
      {"new, locked at birth",
       false,
       FileMode::Write,
       true,
       {"open F.DAT write", "create F.DAT write"},
       {"status 1"}},
      {"new, locked after",
       false,
       FileMode::Write,
       false,
       {"open F.DAT write", "create F.DAT write"},
       {"status 1", "lock 1 write", "status 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    fake.calls.clear();
    fake.checks.clear();
    if (c.exists) fake.put("F.DAT", "old\r\n");
    fake.creates_locked = c.creates_locked;
    std::uint64_t length = 9;
    EXPECT_EQ(open(c.mode, &length), 0);
    EXPECT_EQ(length, c.exists ? 5u : 0u);
    Calls calls = c.calls;
    calls.emplace_back("close 1");
    EXPECT_EQ(fake.calls, calls);
    EXPECT_EQ(fake.checks, c.checks);
    EXPECT_EQ(system.sleeps, 0);
  }
}

// Another run created the file between this one's open and create: its file is this run's too.
TEST_F(FileOpeningTest, AFileAnotherRunCreatedFirstIsOpened) {
  for (const Flavour& flavour : flavours) {
    SCOPED_TRACE(flavour.name);
    fake.creates_locked = flavour.creates_locked;
    fake.calls.clear();
    fake.checks.clear();
    fake.put("F.DAT", "theirs\r\n");
    fake.fail(FakeFiles::Op::open, FailureKind::file_not_found);
    std::uint64_t length = 0;
    EXPECT_EQ(open(FileMode::Append, &length), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(fake.calls, (Calls{"open F.DAT read_write", "create F.DAT read_write",
                                 "open F.DAT read_write", "close 1"}));
    EXPECT_EQ(fake.checks, (Calls{"status 1", "lock 1 read_write", "status 1"}));
    EXPECT_EQ(fake.bytes("F.DAT"), "theirs\r\n");
  }
}

TEST_F(FileOpeningTest, RefusalsTable) {
  struct Case {
    const char* what;
    bool regular;
    bool dangling;  // the name is taken by something that does not open
    FailureKind lock_failure, status_failure;
    int read, write, append;
  };
  const int access = error_code::path_file_access_error;
  const std::vector<Case> cases = {
      {"not a regular file", false, false, FailureKind::none, FailureKind::none, access, access,
       access},
      {"a dangling link under the name", true, true, FailureKind::none, FailureKind::none,
       error_code::file_not_found, access, access},
      {"the lock fails", true, false, FailureKind::device_error, FailureKind::none,
       error_code::device_io_error, error_code::device_io_error, error_code::device_io_error},
      {"the lock fails otherwise", true, false, FailureKind::other, FailureKind::none,
       error_code::file_not_found, error_code::too_many_files, access},
      {"the status fails", true, false, FailureKind::none, FailureKind::device_error,
       error_code::device_io_error, error_code::device_io_error, error_code::device_io_error},
  };
  for (const Flavour& flavour : flavours) {
    for (const auto& c : cases) {
      for (const FileMode mode : {FileMode::Read, FileMode::Write, FileMode::Append}) {
        SCOPED_TRACE(std::string(flavour.name) + ", " + c.what + ", mode " +
                     std::to_string(static_cast<int>(mode)));
        fake.files.clear();
        fake.faults.clear();
        fake.checks.clear();
        fake.creates_locked = flavour.creates_locked;
        if (c.dangling) {
          fake.fail(FakeFiles::Op::create, FailureKind::already_exists);
        } else {
          fake.put("F.DAT", "old\r\n");
          fake.files["F.DAT"].regular = c.regular;
        }
        if (c.lock_failure != FailureKind::none) fake.fail(FakeFiles::Op::lock, c.lock_failure);
        if (c.status_failure != FailureKind::none) {
          fake.fail(FakeFiles::Op::status, c.status_failure);
        }
        const int expected = mode == FileMode::Read    ? c.read
                             : mode == FileMode::Write ? c.write
                                                       : c.append;
        EXPECT_EQ(open(mode), expected);
        EXPECT_EQ(fake.open_handles(), 0u);
        // A file that is not regular is refused before any lock is asked for.
        if (!c.regular) {
          EXPECT_EQ(fake.checks, Calls{"status 1"});
        }
        EXPECT_EQ(system.sleeps, 0);
      }
    }
  }
}

// The sleeps of a wait, their sum, and the bound: the wait is counted from the sleeps, so these
// tables count the retries and never time them.
TEST_F(FileOpeningTest, ALockIsWaitedForUpToTheBound) {
  struct Case {
    const char* what;
    int lock_conflicts;
    int held_opens;  // a handle that shares nothing stands in the way, as on Windows
    int code;
    int sleeps;
  };
  // The pauses double from 50 us to 10 ms: 8 pauses take 12.75 ms, and each after them 10 ms.
  const std::vector<Case> cases = {
      {"free", 0, 0, 0, 0},
      {"a moment", 3, 0, 0, 3},
      // Held for a second and a half: well past a second, well inside the bound.
      {"longer than a second", 157, 0, 0, 157},
      {"held unshared for a while", 0, 157, 0, 157},
      {"held unshared, then locked: one bound for both", 100, 57, 0, 157},
      // 8 pauses and 999 of 10 ms reach 10.00275 s: the next conflict is refused.
      {"beyond the bound", 100'000, 0, error_code::permission_denied, 1007},
      {"held unshared beyond the bound", 0, 100'000, error_code::permission_denied, 1007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.put("F.DAT", "old\r\n");
    fake.checks.clear();
    fake.calls.clear();
    fake.lock_conflicts = c.lock_conflicts;
    fake.held_opens = c.held_opens;
    system.sleeps = 0;
    system.slept = microseconds(0);
    EXPECT_EQ(open(FileMode::Write), c.code);
    EXPECT_EQ(system.sleeps, c.sleeps);
    if (c.code == 0) {
      EXPECT_LT(system.slept, lock_wait_limit);
      EXPECT_EQ(fake.calls.size(), static_cast<std::size_t>(c.held_opens) + 2);  // and its close
    } else {
      EXPECT_GE(system.slept, lock_wait_limit);
      EXPECT_LT(system.slept - longest_lock_pause, lock_wait_limit);
    }
    if (c.what == std::string("longer than a second")) {
      EXPECT_GT(system.slept, std::chrono::seconds(1));
      // The retries: one lock request more than there were sleeps.
      EXPECT_EQ(fake.checks.size(), 1u + 158u + 1u);
    }
    EXPECT_EQ(fake.open_handles(), 0u);
    EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
  }
}

TEST_F(FileOpeningTest, AFileSystemWithoutLocksIsUsedWithoutThem) {
  fake.put("F.DAT", "old\r\n");
  fake.keeps_locks = false;
  EXPECT_EQ(open(FileMode::Write), 0);
  EXPECT_EQ(fake.checks, (Calls{"status 1", "lock 1 write", "status 1"}));
  EXPECT_EQ(system.sleeps, 0);
}

}  // namespace
}  // namespace vornik
