// How a channel's file is found and opened, on the double as either platform has it: the name in
// capitals, a name in another case, the order of the steps, the wait for a lock and its bound.
#include "file_opening.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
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
  // The code that the channels raise for the opening, 0 when the file opened; the file is
  // closed again.
  int open(FileMode mode, std::uint64_t* length = nullptr) {
    std::uint64_t got = 0;
    platform::FileHandle file;
    if (const auto failure = open_channel_file(fake, system, "F.DAT", mode, file, got)) {
      return open_failure_code(*failure, mode);
    }
    EXPECT_TRUE(file.is_open());
    if (length != nullptr) *length = got;
    return 0;
  }

  FakeFiles fake;
  testing::FakeSystem system;
};

// Only the letters of the file's own name: the folders before it are the system's, on every
// platform.
TEST(NameInCapitals, OnlyTheNamesOwnLetters) {
  struct Case {
    std::string name, capitals;
  };
  const std::vector<Case> cases = {
      {"vornikin.dat", "VORNIKIN.DAT"},
      {"Vornik.Log", "VORNIK.LOG"},
      {"az_AZ-09.x", "AZ_AZ-09.X"},
      {"\xE9t\xE9.txt", "\xE9T\xE9.TXT"},  // only the ASCII letters change
      {"\x83h.dat", "\x83H.DAT"},          // a byte of a to z is a letter wherever it stands
      {"sub/dir/name.dat", "sub/dir/NAME.DAT"},
      {"/tmp/Some.Dir/a.b", "/tmp/Some.Dir/A.B"},
      {"C:\\Users\\\xC5ukasz\\vornik.log", "C:\\Users\\\xC5ukasz\\VORNIK.LOG"},
      {"dir/", "dir/"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_in_capitals(c.name), c.capitals) << c.name;
}

TEST(NameInCapitals, AMatchInAnotherCaseIsTheFirstInByteOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    Names names;
    std::optional<std::string> match;
  };
  const std::vector<Case> cases = {
      {"none", {"OTHER.LOG", "VORNIK.LO", "VORNIK.LOGS"}, std::nullopt},
      {"small letters", {"vornik.log"}, "vornik.log"},
      {"mixed", {"x", "Vornik.Log"}, "Vornik.Log"},
      {"several, in any order", {"vornik.log", "Vornik.log", "vORNIK.LOG"}, "Vornik.log"},
      // The name itself did not open (a dangling link): it is no match for itself.
      {"the name itself", {"VORNIK.LOG"}, std::nullopt},
      {"the name itself and another", {"VORNIK.LOG", "vornik.log"}, "vornik.log"},
      // Only a to z differ in case: a byte above 127 matches only itself.
      {"a letter outside ASCII", {"vornik.l\xD6g"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_in_other_case(c.names, "VORNIK.LOG"), c.match) << c.what;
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
       {"open F.DAT write", "list", "create F.DAT write"},
       {"status 1"}},
      {"new, locked after",
       false,
       FileMode::Write,
       false,
       {"open F.DAT write", "list", "create F.DAT write"},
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
    EXPECT_EQ(fake.calls, (Calls{"open F.DAT read_write", "list", "create F.DAT read_write",
                                 "open F.DAT read_write", "close 1"}));
    EXPECT_EQ(fake.checks, (Calls{"status 1", "lock 1 read_write", "status 1"}));
    EXPECT_EQ(fake.bytes("F.DAT"), "theirs\r\n");
  }
}

// Files in another case are found in the current directory; the name in capitals comes first.
TEST_F(FileOpeningTest, ANameInAnotherCaseIsFound) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    FailureKind listing;  // the listing's own failure
    FileMode mode;
    int code;
    Calls calls;
    bool gone = false;  // the match is gone before it opens
  };
  const std::vector<Case> cases = {
      {"in capitals",
       {"F.DAT", "f.dat"},
       FailureKind::none,
       FileMode::Read,
       0,
       {"open F.DAT read", "close 1"}},
      {"in small letters",
       {"f.dat"},
       FailureKind::none,
       FileMode::Append,
       0,
       {"open F.DAT read_write", "list", "open f.dat read_write", "close 1"}},
      {"none: created",
       {"g.dat"},
       FailureKind::none,
       FileMode::Write,
       0,
       {"open F.DAT write", "list", "create F.DAT write", "close 1"}},
      // The name is looked at once more: a link that leads nowhere would be refused.
      {"none: not found",
       {},
       FailureKind::none,
       FileMode::Read,
       error_code::file_not_found,
       {"open F.DAT read", "list", "name F.DAT"}},
      // A directory that cannot be listed holds no name that could be found.
      {"the listing fails",
       {"f.dat"},
       FailureKind::access_denied,
       FileMode::Read,
       error_code::file_not_found,
       {"open F.DAT read", "list", "name F.DAT"}},
      {"the listing fails, created",
       {"f.dat"},
       FailureKind::device_error,
       FileMode::Write,
       0,
       {"open F.DAT write", "list", "create F.DAT write", "close 1"}},
      // The current directory has been removed.
      {"no directory",
       {},
       FailureKind::path_not_found,
       FileMode::Write,
       error_code::path_not_found,
       {"open F.DAT write", "list"}},
      // A new file bears the name in capitals, whatever was found before.
      {"the match is gone",
       {"f.dat"},
       FailureKind::none,
       FileMode::Write,
       0,
       {"open F.DAT write", "list", "open f.dat write", "create F.DAT write", "close 1"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    fake.calls.clear();
    for (const std::string& name : c.present) fake.put(name, "x\r\n");
    if (c.listing != FailureKind::none) fake.fail(FakeFiles::Op::list, c.listing);
    if (c.gone) fake.fail(FakeFiles::Op::open, FailureKind::file_not_found, "f.dat");
    EXPECT_EQ(open(c.mode), c.code);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.open_handles(), 0u);
  }
}

TEST_F(FileOpeningTest, RefusalsTable) {
  struct Case {
    const char* what;
    bool regular = true;
    bool dangling = false;  // the name is taken by something that does not open
    bool marked_read_only = false;
    FailureKind open_failure = FailureKind::none;
    FailureKind lock_failure = FailureKind::none;
    FailureKind status_failure = FailureKind::none;
    int read = 0, write = 0, append = 0;
    bool checked = true;  // the file opened, and its status was asked for
  };
  const int access = error_code::path_file_access_error;
  const std::vector<Case> cases = {
      {.what = "not a regular file",
       .regular = false,
       .read = access,
       .write = access,
       .append = access},
      {.what = "not a regular file, refused by the open",
       .open_failure = FailureKind::not_regular,
       .read = access,
       .write = access,
       .append = access,
       .checked = false},
      // Root's opens pass by the mark; the run does not.
      {.what = "marked read-only", .marked_read_only = true, .write = access, .append = access},
      // Refused alike for reading and for writing: the name is there, and leads nowhere.
      {.what = "a dangling link under the name",
       .dangling = true,
       .read = access,
       .write = access,
       .append = access,
       .checked = false},
      {.what = "the lock fails",
       .lock_failure = FailureKind::device_error,
       .read = error_code::device_io_error,
       .write = error_code::device_io_error,
       .append = error_code::device_io_error},
      {.what = "the lock fails otherwise",
       .lock_failure = FailureKind::other,
       .read = error_code::file_not_found,
       .write = error_code::too_many_files,
       .append = access},
      {.what = "the status fails",
       .status_failure = FailureKind::device_error,
       .read = error_code::device_io_error,
       .write = error_code::device_io_error,
       .append = error_code::device_io_error},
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
        fake.links.clear();
        if (c.dangling) {
          fake.links["F.DAT"] = {"NOWHERE"};
        } else {
          fake.put("F.DAT", "old\r\n");
          fake.files["F.DAT"].regular = c.regular;
          fake.files["F.DAT"].marked_read_only = c.marked_read_only;
        }
        if (c.open_failure != FailureKind::none) fake.fail(FakeFiles::Op::open, c.open_failure);
        if (c.lock_failure != FailureKind::none) fake.fail(FakeFiles::Op::lock, c.lock_failure);
        if (c.status_failure != FailureKind::none) {
          fake.fail(FakeFiles::Op::status, c.status_failure);
        }
        const int expected = mode == FileMode::Read    ? c.read
                             : mode == FileMode::Write ? c.write
                                                       : c.append;
        EXPECT_EQ(open(mode), expected);
        EXPECT_EQ(fake.open_handles(), 0u);
        // A file that is refused for what it is, is refused before any lock is asked for.
        const bool refused = !c.regular || (c.marked_read_only && mode != FileMode::Read);
        if (refused && c.checked) {
          EXPECT_EQ(fake.checks, Calls{"status 1"});
        }
        EXPECT_EQ(system.sleeps, 0);
        if (!c.dangling) {
          EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
        }
      }
    }
  }
}

// The sleeps of a wait, the time they took, and the bound: the wait is counted in the time that
// the sleeps say they took, so these tables count the retries and never time them.
TEST_F(FileOpeningTest, ALockIsWaitedForUpToTheBound) {
  struct Case {
    const char* what;
    int lock_conflicts;
    int held_opens;     // a handle that shares nothing stands in the way, as on Windows
    microseconds tick;  // each sleep lasts at least this long
    int code;
    int sleeps;
    microseconds slept;
    std::ptrdiff_t lock_requests;
    std::size_t calls;  // each open that a handle held is tried again; a file opened closes
  };
  const microseconds exact{0};
  // A sleep that lasts a tick of Windows' default timer, whatever shorter pause is asked for.
  const microseconds windows_tick{15'600};
  // The pauses double from 50 us to 10 ms: 8 pauses take 12.75 ms, and each after them 10 ms.
  const std::vector<Case> cases = {
      {"free", 0, 0, exact, 0, 0, microseconds(0), 1, 2},
      {"a moment", 3, 0, exact, 0, 3, microseconds(350), 4, 2},
      // Held for a second and a half: well past a second, well inside the bound.
      {"longer than a second", 157, 0, exact, 0, 157, microseconds(1'502'750), 158, 2},
      {"held unshared for a while", 0, 157, exact, 0, 157, microseconds(1'502'750), 1, 159},
      {"held unshared, then locked: one bound for both", 100, 57, exact, 0, 157,
       microseconds(1'502'750), 101, 59},
      // 8 pauses and 999 of 10 ms reach 10.00275 s: the next conflict is refused.
      {"beyond the bound", 100'000, 0, exact, error_code::permission_denied, 1007,
       microseconds(10'002'750), 1008, 2},
      {"held unshared beyond the bound", 0, 100'000, exact, error_code::permission_denied, 1007,
       microseconds(10'002'750), 0, 1008},
      // 642 sleeps of a tick reach 10.0152 s, where counting the pauses asked for would take
      // 1007 of them, 15.7 s.
      {"beyond the bound, a tick a sleep", 100'000, 0, windows_tick, error_code::permission_denied,
       642, microseconds(10'015'200), 643, 2},
      {"held unshared beyond the bound, a tick a sleep", 0, 100'000, windows_tick,
       error_code::permission_denied, 642, microseconds(10'015'200), 0, 643},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.put("F.DAT", "old\r\n");
    fake.checks.clear();
    fake.calls.clear();
    fake.lock_conflicts = c.lock_conflicts;
    fake.held_opens = c.held_opens;
    system.tick = c.tick;
    system.sleeps = 0;
    system.slept = microseconds(0);
    EXPECT_EQ(open(FileMode::Write), c.code);
    EXPECT_EQ(system.sleeps, c.sleeps);
    EXPECT_EQ(system.slept, c.slept);
    EXPECT_EQ(std::count_if(fake.checks.begin(), fake.checks.end(),
                            [](const std::string& check) { return check.starts_with("lock"); }),
              c.lock_requests);
    // The bound is kept within one sleep.
    if (c.code == 0) {
      EXPECT_LT(system.slept, lock_wait_limit);
    } else {
      EXPECT_GE(system.slept, lock_wait_limit);
      EXPECT_LT(system.slept - std::max(longest_lock_pause, c.tick), lock_wait_limit);
    }
    EXPECT_EQ(fake.calls.size(), c.calls);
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

// A folder that all may write and whose names their owners keep (/tmp): the users of these
// tables, and the file that a planted link would lead a run to.
constexpr platform::UserId root = 0;
constexpr platform::UserId user = 1000;
constexpr platform::UserId other = 1001;
const std::string victim = "VICTIM";
const std::string victim_bytes = "only root writes this\r\n";

constexpr FileMode modes[] = {FileMode::Read, FileMode::Write, FileMode::Append};

std::string mode_name(FileMode mode) {
  return mode == FileMode::Read ? "read" : mode == FileMode::Write ? "write" : "append";
}

class SharedFolderTest : public FileOpeningTest {
 protected:
  void reset(bool all_may_write = true, bool sticky = true, platform::UserId folder_owner = root,
             platform::UserId run_user = root) {
    fake.files.clear();
    fake.links.clear();
    fake.calls.clear();
    fake.checks.clear();
    fake.faults.clear();
    fake.after_call = nullptr;
    fake.folder_asks = 0;
    fake.folder = {all_may_write, sticky, folder_owner, run_user};
    fake.put(victim, victim_bytes);
  }

  // As open, and a byte written at the start of the file that opened, when it is open for
  // writing: the file that it reaches shows it.
  int open_and_mark(FileMode mode) {
    std::uint64_t length = 0;
    platform::FileHandle file;
    if (const auto failure = open_channel_file(fake, system, "F.DAT", mode, file, length)) {
      return open_failure_code(*failure, mode);
    }
    std::size_t put = 0;
    if (mode != FileMode::Read) {
      EXPECT_EQ(fake.write_at(file.id(), 0, std::span<const char>("#", 1), put), FailureKind::none);
    }
    return 0;
  }

  // The calls that follow a link of the name: any open or status of the name but those that do
  // not follow it.
  bool followed() const {
    return std::any_of(fake.calls.begin(), fake.calls.end(), [](const std::string& call) {
      return (call.starts_with("open F.DAT") && !call.ends_with("unless link")) ||
             call == "target F.DAT";
    });
  }
};

// A link is followed in such a folder only when it is the run's user's or the folder owner's;
// in any other folder, as ever. The refusal comes before anything follows the link.
TEST_F(SharedFolderTest, ALinkIsFollowedOnlyWhenItsOwnerIsTrusted) {
  struct Case {
    const char* what;
    bool all_may_write, sticky;
    platform::UserId folder_owner, run_user, link_owner;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"shared, the run's own link", true, true, root, root, root, false},
      {"shared, another user's link", true, true, root, root, user, true},
      {"shared, the folder owner's link", true, true, user, root, user, false},
      {"shared, a user's run, the folder owner's link", true, true, root, user, root, false},
      {"shared, a user's run, a third user's link", true, true, root, user, other, true},
      {"all may write, no sticky bit", true, false, root, root, user, false},
      {"sticky, not all may write", false, true, root, root, user, false},
      {"a folder of the run's own", false, false, root, root, user, false},
  };
  for (const auto& c : cases) {
    for (const FileMode mode : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
      reset(c.all_may_write, c.sticky, c.folder_owner, c.run_user);
      fake.links["F.DAT"] = {victim, c.link_owner, 1};
      EXPECT_EQ(open_and_mark(mode), c.refused ? error_code::path_file_access_error : 0);
      EXPECT_EQ(followed(), !c.refused);
      EXPECT_EQ(fake.open_handles(), 0u);
      EXPECT_EQ(fake.folder_asks, 1);
      EXPECT_EQ(fake.bytes(victim).front(),
                c.refused || mode == FileMode::Read ? victim_bytes.front() : '#');
      EXPECT_FALSE(fake.exists("F.DAT"));
    }
  }
}

// The planted link is found in any case of the name's letters, and refused so.
TEST_F(SharedFolderTest, ALinkInAnotherCaseIsRefusedAlike) {
  for (const FileMode mode : modes) {
    SCOPED_TRACE(mode_name(mode));
    reset();
    fake.links["f.dat"] = {victim, user, 1};
    EXPECT_EQ(open(mode), error_code::path_file_access_error);
    EXPECT_FALSE(fake.exists("F.DAT"));
    EXPECT_EQ(fake.bytes(victim), victim_bytes);
  }
}

// A trusted link is opened, then the file open is held to the name: the name still leads to
// it, through the same link.
TEST_F(SharedFolderTest, ATrustedLinkIsCheckedOnTheFileOpened) {
  reset();
  fake.links["F.DAT"] = {victim, root, 1};
  EXPECT_EQ(open(FileMode::Append), 0);
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT read_write unless link", "name F.DAT",
                               "open F.DAT read_write", "target F.DAT", "name F.DAT", "close 1"}));
  EXPECT_EQ(fake.checks, (Calls{"status 1", "status 1", "lock 1 read_write", "status 1"}));
}

// A file with a second name is refused in a shared folder, whoever owns it and however it is
// reached; elsewhere it is used as ever.
TEST_F(SharedFolderTest, AFileWithMoreThanOneNameIsRefused) {
  struct Case {
    const char* what;
    bool shared;
    bool through_link;
    std::uint64_t links;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"shared, two names", true, false, 2, true},
      {"shared, many names", true, false, 40, true},
      {"shared, two names, through the run's own link", true, true, 2, true},
      {"shared, one name", true, false, 1, false},
      {"elsewhere, two names", false, false, 2, false},
  };
  for (const auto& c : cases) {
    for (const FileMode mode : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode_name(mode));
      reset(c.shared, c.shared);
      const std::string file = c.through_link ? victim : "F.DAT";
      if (c.through_link) fake.links["F.DAT"] = {victim, root, 1};
      fake.put(file, "old\r\n");
      fake.files[file].links = c.links;
      fake.files[file].owner = root;
      EXPECT_EQ(open_and_mark(mode), c.refused ? error_code::path_file_access_error : 0);
      EXPECT_EQ(fake.bytes(file), c.refused || mode == FileMode::Read ? "old\r\n" : "#ld\r\n");
      EXPECT_EQ(fake.open_handles(), 0u);
      // Refused before any lock is asked for.
      if (c.refused) {
        EXPECT_EQ(std::count_if(fake.checks.begin(), fake.checks.end(),
                                [](const std::string& check) { return check.starts_with("lock"); }),
                  0);
      }
    }
  }
}

// Another program changes the folder between two steps of the opening (the double's hook stages
// it): no change lets a run reach a file that the checks would have refused.
TEST_F(SharedFolderTest, ALinkSwappedBetweenTheStepsCannotPass) {
  struct Case {
    const char* what;
    FileMode mode;
    std::string after;  // the call after which the folder changes
    int code;
    bool created;  // F.DAT is a new file of the run's own afterwards
  };
  const int access = error_code::path_file_access_error;
  const std::vector<Case> cases = {
      // The run's own link, checked, then replaced by another user's to the victim.
      {"the link replaced after its check", FileMode::Append, "name F.DAT", access, false},
      // The link stays; a link on the way to its file is turned to the victim once it is open.
      {"the way on turned after the open", FileMode::Append, "open F.DAT read_write", access,
       false},
      // The same, found through the status of the name and not of the file open.
      {"the way on turned after the open, read", FileMode::Read, "open F.DAT read", access, false},
      {"the link replaced by a file after the open", FileMode::Write, "target F.DAT", access,
       false},
      // The name is missing when it is looked for, and a link is planted before the create.
      {"a link planted before the create", FileMode::Write, "list", access, false},
      {"a link planted before the create, append", FileMode::Append, "list", access, false},
      // The link goes before it is looked at: the name is missing, and a new file is made.
      {"the link removed before its check", FileMode::Write, "open F.DAT write unless link", 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const bool planted_later = c.after == "list";
    if (!planted_later) {
      // The run's own link, through one of its own on the way.
      fake.links["F.DAT"] = {"WAY", root, 1};
      fake.links["WAY"] = {"OWN", root, 2};
      fake.put("OWN", "own\r\n");
    }
    bool done = false;
    fake.after_call = [&](const std::string& call) {
      if (done || call != c.after) return;
      done = true;
      // Another user's link to the victim: planted where the name was missing, or put in place
      // of the run's own link once that was checked.
      if (planted_later || c.after == "name F.DAT") {
        fake.links["F.DAT"] = {victim, user, 3};
      } else if (c.after.starts_with("open F.DAT") && !c.after.ends_with("unless link")) {
        fake.links["WAY"].target = victim;
      } else if (c.after == "target F.DAT") {
        fake.links.erase("F.DAT");
        fake.put("F.DAT", "");
      } else {
        fake.links.erase("F.DAT");
      }
    };
    EXPECT_EQ(open_and_mark(c.mode), c.code);
    EXPECT_TRUE(done);
    EXPECT_EQ(fake.bytes(victim), victim_bytes);
    EXPECT_EQ(fake.open_handles(), 0u);
    EXPECT_EQ(fake.exists("F.DAT"), c.created || c.after == "target F.DAT");
    if (!planted_later) {
      EXPECT_EQ(fake.bytes("OWN"), "own\r\n");
    }
  }
}

// The folder's status is asked once for an opening, and a failure to tell it fails the opening
// by its kind.
TEST_F(SharedFolderTest, TheFolderIsAskedOnce) {
  for (const FileMode mode : modes) {
    SCOPED_TRACE(mode_name(mode));
    reset();
    const int missing = mode == FileMode::Read ? error_code::file_not_found : 0;
    EXPECT_EQ(open(mode), missing);
    EXPECT_EQ(fake.folder_asks, 1);
    reset();
    fake.fail(FakeFiles::Op::folder, FailureKind::device_error);
    EXPECT_EQ(open(mode), error_code::device_io_error);
    EXPECT_FALSE(fake.exists("F.DAT"));
  }
}

}  // namespace
}  // namespace vornik
