#include "windows_files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vornik::platform::windows {
namespace {

// A fresh directory of its own for each test, removed with what it holds.
class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    dir_ = std::string(temp) + "vornik-files-" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override {
    WIN32_FIND_DATAA entry{};
    const HANDLE find = FindFirstFileA((dir_ + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir_ + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "\\" + name; }
  void put(const std::string& name, const std::string& bytes) {
    FileHandle file;
    bool locked = true;
    ASSERT_EQ(files.create(path(name), Access::write, file, locked), FailureKind::none);
    EXPECT_FALSE(locked);
    std::size_t done = 0;
    ASSERT_EQ(files.write_at(file.id(), 0, bytes, done), FailureKind::none);
    ASSERT_EQ(file.close(), FailureKind::none);
  }

  // Opens an existing file and tells what it met: not_regular also when the file opened and its
  // status tells so.
  FailureKind open_regular(const std::string& name, Access access) {
    FileHandle file;
    FailureKind kind = files.open(name, access, file);
    if (kind != FailureKind::none) return kind;
    FileStatus status;
    kind = files.status(file.id(), status);
    return kind == FailureKind::none && !status.regular ? FailureKind::not_regular : kind;
  }

  // The file's length, and that it is regular.
  std::uint64_t length_of(const FileHandle& file) {
    FileStatus status;
    EXPECT_EQ(files.status(file.id(), status), FailureKind::none);
    EXPECT_TRUE(status.regular);
    return status.length;
  }

  WindowsFiles files;
  std::string dir_;
};

// A name is taken in the current directory through the wide-character calls, whatever the
// folders above it are named: no folder's name passes through the ANSI code page. Names ignore
// case here, so the name in capitals finds a file in small letters.
TEST_F(WindowsFilesTest, ANameIsTakenInTheCurrentDirectoryWhateverItsFolderIsNamed) {
  const std::wstring wide_dir(dir_.begin(), dir_.end());
  // Ł, a trail byte of 932 in the range of a to z (ド, 83 68), an emoji.
  const std::wstring folder = wide_dir + L"\\\u0141ukasz \u30C9 \U0001F4C1";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  wchar_t before[MAX_PATH + 1] = {};
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  FileHandle file;
  bool locked = false;
  const FailureKind created = files.create("vornik.log", Access::write, file, locked);
  std::size_t done = 0;
  if (created == FailureKind::none) {
    EXPECT_EQ(files.write_at(file.id(), 0, std::string_view("x\r\n"), done), FailureKind::none);
    EXPECT_EQ(file.close(), FailureKind::none);
  }
  const FailureKind opened = files.open("VORNIK.LOG", Access::read_write, file);
  const std::uint64_t length = opened == FailureKind::none ? length_of(file) : 0;
  if (opened == FailureKind::none) {
    EXPECT_EQ(file.close(), FailureKind::none);
  }
  std::vector<std::string> names;
  const FailureKind listed = files.list_names(names);
  SetCurrentDirectoryW(before);
  EXPECT_EQ(created, FailureKind::none);
  EXPECT_EQ(opened, FailureKind::none);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(listed, FailureKind::none);
  EXPECT_EQ(names, std::vector<std::string>{"vornik.log"});
  // The file is in that folder, under the name it was given.
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW((folder + L"\\*.log").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(entry.cFileName), L"vornik.log");
  FindClose(find);
  DeleteFileW((folder + L"\\vornik.log").c_str());
  RemoveDirectoryW(folder.c_str());
}

// The names that the file channels look among: those the ANSI code page spells exactly, without
// "." and "..". A best fit would make the full-width letters of the last one a name that
// matches VORNIK.LOG.
TEST_F(WindowsFilesTest, TheNamesListedAreThoseTheCodePageSpellsExactly) {
  const std::wstring wide_dir(dir_.begin(), dir_.end());
  for (const wchar_t* name :
       {L"VORNIK.DAT", L"plain.txt", L"\uFF56\uFF4F\uFF52\uFF4E\uFF49\uFF4B.log"}) {
    const HANDLE made = CreateFileW((wide_dir + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(made);
  }
  wchar_t before[MAX_PATH + 1] = {};
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(wide_dir.c_str()));
  std::vector<std::string> names;
  const FailureKind listed = files.list_names(names);
  SetCurrentDirectoryW(before);
  EXPECT_EQ(listed, FailureKind::none);
  std::sort(names.begin(), names.end());
  if (names.size() == 3) {
    // A code page that holds the full-width letters (932) spells them in its own bytes.
    EXPECT_NE(names[0].substr(0, 1), "v") << names[0];
    names.erase(names.begin());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"VORNIK.DAT", "plain.txt"}));
}

TEST_F(WindowsFilesTest, CreateWriteReadLengthAndCut) {
  FileHandle file;
  bool locked = true;
  ASSERT_EQ(files.create(path("LOG"), Access::read_write, file, locked), FailureKind::none);
  EXPECT_EQ(length_of(file), 0u);
  std::size_t done = 0;
  EXPECT_EQ(files.write_at(file.id(), 0, std::string_view("A\r\nB\r\n"), done), FailureKind::none);
  EXPECT_EQ(done, 6u);
  char data[16] = {};
  EXPECT_EQ(files.read_at(file.id(), 3, data, done), FailureKind::none);
  EXPECT_EQ(std::string(data, done), "B\r\n");
  EXPECT_EQ(files.read_at(file.id(), 6, data, done), FailureKind::none);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(files.write_at(file.id(), 5, std::string_view("\x1a"), done), FailureKind::none);
  EXPECT_EQ(files.truncate(file.id(), 2), FailureKind::none);
  EXPECT_EQ(file.close(), FailureKind::none);
  ASSERT_EQ(files.open(path("LOG"), Access::read, file), FailureKind::none);
  EXPECT_EQ(length_of(file), 2u);
  EXPECT_EQ(files.read_at(file.id(), 0, data, done), FailureKind::none);
  EXPECT_EQ(std::string(data, done), "A\r");
  EXPECT_EQ(file.close(), FailureKind::none);
}

// Two first runs in an empty directory: the one that finds the name taken by the other never
// makes a new file over it.
TEST_F(WindowsFilesTest, CreateFailsWhenTheNameIsTaken) {
  put("REC", "old");
  FileHandle file;
  bool locked = false;
  EXPECT_EQ(files.create(path("REC"), Access::read_write, file, locked),
            FailureKind::already_exists);
  EXPECT_FALSE(file.is_open());
  ASSERT_EQ(files.open(path("REC"), Access::read, file), FailureKind::none);
  EXPECT_EQ(length_of(file), 3u);
}

// Windows has no folder that every user may write and in which only a name's owner may replace
// it, so no link is ever refused for its owner; the steps that would check one still tell the
// truth of a file.
TEST_F(WindowsFilesTest, NoFolderIsSharedAndAFileIsToldByItsIdentity) {
  put("REC", "old");
  FolderStatus folder;
  folder.all_may_write = folder.names_kept_by_owners = true;
  ASSERT_EQ(files.folder_status(path("REC"), folder), FailureKind::none);
  EXPECT_FALSE(folder.all_may_write);
  EXPECT_FALSE(folder.names_kept_by_owners);

  FileHandle file;
  ASSERT_EQ(files.open_unless_link(path("REC"), Access::read_write, file), FailureKind::none);
  FileStatus status;
  ASSERT_EQ(files.status(file.id(), status), FailureKind::none);
  EXPECT_EQ(status.links, 1u);
  NameStatus name;
  ASSERT_EQ(files.name_status(path("REC"), Follow::links, name), FailureKind::none);
  EXPECT_FALSE(name.symbolic_link);
  EXPECT_EQ(name.identity, status.identity);
  put("OTHER", "");
  NameStatus other;
  ASSERT_EQ(files.name_status(path("OTHER"), Follow::no_links, other), FailureKind::none);
  EXPECT_NE(other.identity, status.identity);
  EXPECT_EQ(files.name_status(path("MISSING"), Follow::no_links, other),
            FailureKind::file_not_found);
}

// Another handle's lock on the whole file: a conflicting one is a conflict until it is released,
// a shared one is shared.
TEST_F(WindowsFilesTest, ConflictingLocksConflictUntilReleased) {
  struct Case {
    bool held_exclusive;
    Access access;
    bool conflicts;
  };
  const Case cases[] = {
      {false, Access::read, false},
      {false, Access::write, true},
      {true, Access::read, true},
      {true, Access::read_write, true},
  };
  put("REC", "old");
  for (const Case& c : cases) {
    const HANDLE other = CreateFileA(path("REC").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(
        other, LOCKFILE_FAIL_IMMEDIATELY | (c.held_exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0,
        MAXDWORD, MAXDWORD, &whole));
    FileHandle file;
    ASSERT_EQ(files.open(path("REC"), c.access, file), FailureKind::none);
    LockResult lock = LockResult::no_locks;
    ASSERT_EQ(files.try_lock(file.id(), c.access, lock), FailureKind::none);
    EXPECT_EQ(lock, c.conflicts ? LockResult::conflict : LockResult::taken)
        << static_cast<int>(c.access);
    OVERLAPPED again{};
    UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &again);
    if (c.conflicts) {
      ASSERT_EQ(files.try_lock(file.id(), c.access, lock), FailureKind::none);
      EXPECT_EQ(lock, LockResult::taken);
    }
    EXPECT_EQ(length_of(file), 3u);
    EXPECT_EQ(file.close(), FailureKind::none);
    CloseHandle(other);
  }
}

TEST_F(WindowsFilesTest, FailuresToOpenAreSorted) {
  ASSERT_TRUE(CreateDirectoryA(path("SUB").c_str(), nullptr));
  struct Case {
    std::string path;
    Access access;
    FailureKind kind;
  };
  const Case cases[] = {
      {path("MISSING"), Access::read, FailureKind::file_not_found},
      {path("NODIR\\MISSING"), Access::read, FailureKind::path_not_found},
      {path("NODIR\\MISSING"), Access::read_write, FailureKind::path_not_found},
      {path("SUB"), Access::read, FailureKind::access_denied},
      {path("SUB"), Access::read_write, FailureKind::access_denied},
      {"NUL", Access::read, FailureKind::not_regular},
      {"NUL", Access::write, FailureKind::not_regular},
      {path("REC") + std::string(1, '\0') + "X", Access::read, FailureKind::other},
  };
  for (const Case& c : cases) EXPECT_EQ(open_regular(c.path, c.access), c.kind) << c.path;
  FileHandle file;
  bool locked = false;
  EXPECT_EQ(files.create(path("NODIR\\NEW"), Access::write, file, locked),
            FailureKind::path_not_found);
}

// The file channels refuse to write a file that is marked read-only, also where the open itself
// lets it pass (wine run as root, whose writes pass by the Unix mode that holds the attribute).
TEST_F(WindowsFilesTest, AReadOnlyFileIsMarkedSo) {
  put("READONLY", "x");
  put("WRITABLE", "x");
  ASSERT_TRUE(SetFileAttributesA(path("READONLY").c_str(), FILE_ATTRIBUTE_READONLY));
  for (const char* name : {"READONLY", "WRITABLE"}) {
    FileHandle file;
    ASSERT_EQ(files.open(path(name), Access::read, file), FailureKind::none);
    FileStatus status;
    ASSERT_EQ(files.status(file.id(), status), FailureKind::none);
    EXPECT_EQ(status.read_only, name == std::string("READONLY")) << name;
    EXPECT_TRUE(status.regular);
  }
}

// Another handle that shares nothing, as the run that has just created the file holds it: the
// file channels wait for its close as for a lock. Once it is closed the file opens without
// restriction.
TEST_F(WindowsFilesTest, AFileHeldWithoutSharingIsHeldUnsharedUntilItsClose) {
  put("HELD", "x");
  const HANDLE held = CreateFileA(path("HELD").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileHandle file;
  EXPECT_EQ(files.open(path("HELD"), Access::read_write, file), FailureKind::held_unshared);
  EXPECT_FALSE(file.is_open());
  CloseHandle(held);
  ASSERT_EQ(files.open(path("HELD"), Access::read_write, file), FailureKind::none);
  // Opened without restriction: others may read and write it meanwhile.
  const HANDLE other = CreateFileA(path("HELD").c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(other);
  EXPECT_EQ(file.close(), FailureKind::none);
}

// The handle that creates a file shares nothing, so that no other run opens the new file before
// it is locked; the bytes written and cut are flushed before the close.
TEST_F(WindowsFilesTest, ANewFileIsUnsharedUntilItsCloseAndItsBytesAreFlushed) {
  FileHandle file;
  bool locked = true;
  ASSERT_EQ(files.create(path("NEW"), Access::write, file, locked), FailureKind::none);
  EXPECT_FALSE(locked);
  const HANDLE other = CreateFileA(path("NEW").c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::size_t done = 0;
  EXPECT_EQ(files.write_at(file.id(), 0, std::string_view("new\r\nold"), done), FailureKind::none);
  EXPECT_EQ(files.truncate(file.id(), 5), FailureKind::none);
  EXPECT_EQ(files.sync(file.id()), FailureKind::none);
  EXPECT_EQ(file.close(), FailureKind::none);
  ASSERT_EQ(files.open(path("NEW"), Access::read, file), FailureKind::none);
  EXPECT_EQ(length_of(file), 5u);
  EXPECT_EQ(file.close(), FailureKind::none);
}

// A flush that cannot be made fails, which shows that sync asks for one: a handle opened only
// for reading cannot be flushed (error 5 under wine).
TEST_F(WindowsFilesTest, SyncFlushesTheFile) {
  put("F.DAT", "a\r\n");
  FileHandle file;
  ASSERT_EQ(files.open(path("F.DAT"), Access::read, file), FailureKind::none);
  EXPECT_EQ(files.sync(file.id()), FailureKind::access_denied);
  EXPECT_EQ(file.close(), FailureKind::none);
  ASSERT_EQ(files.open(path("F.DAT"), Access::write, file), FailureKind::none);
  EXPECT_EQ(files.sync(file.id()), FailureKind::none);
  EXPECT_EQ(file.close(), FailureKind::none);
}

}  // namespace
}  // namespace vornik::platform::windows
