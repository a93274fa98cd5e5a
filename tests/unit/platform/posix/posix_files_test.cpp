// The POSIX files in a temporary directory of the real file system.
#include "posix_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vornik::platform::posix {
namespace {

namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vornik-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    root = dir;
    // Any open that blocks ends the program instead of hanging the test run.
    ::alarm(20);
  }
  void TearDown() override {
    ::alarm(0);
    fs::permissions(dir, fs::perms::owner_all);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  void put(const std::string& name, const std::string& bytes) {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  std::string get(const std::string& name) {
    std::string bytes(1 << 16, '\0');
    const int fd = ::open(path(name).c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }

  // Opens an existing file of the directory and tells what it met: not_regular also when the
  // file opened and its status tells so.
  FailureKind open(const std::string& name, Access access) {
    FileHandle file;
    FailureKind kind = files.open(path(name), access, file);
    if (kind == FailureKind::none) {
      FileStatus status;
      kind = files.status(file.id(), status);
      if (kind == FailureKind::none && !status.regular) kind = FailureKind::not_regular;
      EXPECT_EQ(file.close(), FailureKind::none);
    }
    return kind;
  }

  // Runs step with the directory as the current one.
  template <typename Step>
  void in_dir(Step step) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    step();
    fs::current_path(before);
  }

  std::uint64_t length_of(const FileHandle& file) {
    FileStatus status;
    EXPECT_EQ(files.status(file.id(), status), FailureKind::none);
    EXPECT_TRUE(status.regular);
    return status.length;
  }

  std::string read_all(FileId id, std::uint64_t length) {
    std::string bytes(static_cast<std::size_t>(length) + 10, '?');
    std::size_t got = 0;
    EXPECT_EQ(files.read_at(id, 0, bytes, got), FailureKind::none);
    bytes.resize(got);
    return bytes;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  PosixFiles files;
  std::string dir;   // where the test's files are
  std::string root;  // the temporary directory, removed with all it holds
};

// A name stands for itself in the current directory: the platform puts no letter into capitals
// and looks for no other case, whatever the folder is named (here not even UTF-8).
TEST_F(PosixFilesTest, ANameIsTakenAsGivenInTheCurrentDirectory) {
  const std::string folder = "\xC5\x81ukasz \xE3\x83\x87\xff";
  ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
  dir = path(folder);
  put("vornik.log", "small");
  FailureKind capitals = FailureKind::none, small = FailureKind::other,
              created = FailureKind::other;
  std::uint64_t length = 0;
  in_dir([&] {
    FileHandle file;
    capitals = files.open("VORNIK.LOG", Access::read, file);
    small = files.open("vornik.log", Access::read, file);
    if (small == FailureKind::none) length = length_of(file);
    FileHandle made;
    bool locked = false;
    created = files.create("Vornik.Dat", Access::write, made, locked);
  });
  EXPECT_EQ(capitals, FailureKind::file_not_found);
  EXPECT_EQ(small, FailureKind::none);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(created, FailureKind::none);
  EXPECT_EQ(names(), (std::vector<std::string>{"Vornik.Dat", "vornik.log"}));
}

// What the file channels look among for a name in another case: every entry but "." and "..",
// spelled as it is.
TEST_F(PosixFilesTest, TheNamesOfTheCurrentDirectoryAreListed) {
  const std::vector<std::string> present = {"VORNIK.LOG", "vornik.log", "\xff\xfe", ".hidden",
                                            "sub"};
  for (const std::string& name : present) {
    if (name == "sub") {
      ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0);
    } else {
      put(name, "x");
    }
  }
  FailureKind kind = FailureKind::other;
  std::vector<std::string> listed = {"left from before"};
  in_dir([&] { kind = files.list_names(listed); });
  EXPECT_EQ(kind, FailureKind::none);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> wanted = present;
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(listed, wanted);
}

// The shell stays in a directory that has been removed since: it lists as no directory.
TEST_F(PosixFilesTest, ARemovedCurrentDirectoryListsAsAMissingPath) {
  ASSERT_EQ(::mkdir(path("gone").c_str(), 0755), 0);
  const fs::path before = fs::current_path();
  fs::current_path(path("gone"));
  ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
  std::vector<std::string> listed;
  const FailureKind kind = files.list_names(listed);
  fs::current_path(before);
  EXPECT_EQ(kind, FailureKind::path_not_found);
  EXPECT_TRUE(listed.empty());
}

// The platform gives a new file the very name it is handed; the capitals are the file channels'.
TEST_F(PosixFilesTest, ACreatedFileBearsTheNameItIsGiven) {
  FileHandle file;
  bool locked = false;
  ASSERT_EQ(files.create(path("Vornik.Log"), Access::read_write, file, locked), FailureKind::none);
  EXPECT_EQ(length_of(file), 0u);
  std::size_t put = 0;
  ASSERT_EQ(files.write_at(file.id(), 0, std::string_view("line\r\n"), put), FailureKind::none);
  EXPECT_EQ(put, 6u);
  EXPECT_EQ(file.close(), FailureKind::none);
  EXPECT_EQ(names(), std::vector<std::string>{"Vornik.Log"});
  EXPECT_EQ(get("Vornik.Log"), "line\r\n");
  struct stat st = {};
  ASSERT_EQ(::stat(path("Vornik.Log").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Two first runs in an empty directory: the one that finds the name taken by the other never
// makes a new file over it, nor one through a dangling link.
TEST_F(PosixFilesTest, CreateFailsWhenTheNameIsTaken) {
  put("X.DAT", "old");
  ASSERT_EQ(::symlink(path("NOWHERE").c_str(), path("LINK.DAT").c_str()), 0);
  for (const char* name : {"X.DAT", "LINK.DAT"}) {
    for (const Access access : {Access::read, Access::write, Access::read_write}) {
      FileHandle file;
      bool locked = false;
      EXPECT_EQ(files.create(path(name), access, file, locked), FailureKind::already_exists)
          << name;
      EXPECT_FALSE(file.is_open());
    }
  }
  EXPECT_EQ(get("X.DAT"), "old");
  EXPECT_EQ(get("NOWHERE"), "<missing>");
  EXPECT_EQ(names(), (std::vector<std::string>{"LINK.DAT", "X.DAT"}));
}

// The name of a new file appears with the lock already on it, so that another run that opens it
// waits instead of reading it empty.
TEST_F(PosixFilesTest, ANewFileIsLockedByTheTimeItHasItsName) {
  for (const Access access : {Access::write, Access::read_write}) {
    FileHandle file;
    bool locked = false;
    ASSERT_EQ(files.create(path("NEW.DAT"), access, file, locked), FailureKind::none);
    EXPECT_TRUE(locked);
    EXPECT_EQ(length_of(file), 0u);
    const int other = ::open(path("NEW.DAT").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, F_WRLCK);
    ::close(other);
    EXPECT_EQ(file.close(), FailureKind::none);
    ASSERT_EQ(::unlink(path("NEW.DAT").c_str()), 0);
  }
}

// Syncing a file this object created, and one it only opened, after a write and a cut.
TEST_F(PosixFilesTest, SyncKeepsWhatWasWrittenAndCut) {
  put("OLD.DAT", "old content");
  for (const bool creating : {true, false}) {
    const std::string name = creating ? "NEW.DAT" : "OLD.DAT";
    FileHandle file;
    bool locked = false;
    ASSERT_EQ(creating ? files.create(path(name), Access::write, file, locked)
                       : files.open(path(name), Access::write, file),
              FailureKind::none);
    std::size_t put = 0;
    ASSERT_EQ(files.write_at(file.id(), 0, std::string_view("new\r\n"), put), FailureKind::none);
    ASSERT_EQ(files.truncate(file.id(), 5), FailureKind::none);
    EXPECT_EQ(files.sync(file.id()), FailureKind::none);
    EXPECT_EQ(file.close(), FailureKind::none);
    EXPECT_EQ(get(name), "new\r\n");
  }
}

// A file that offers no sync (fsync(2) answers EINVAL) is told apart from a failing sync, so that
// io/ can use it as it is: a FIFO and /dev/null stand in for such a file system's files.
TEST_F(PosixFilesTest, AFileThatCannotSyncIsToldApart) {
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("/dev/null", path("NULL.DAT").c_str()), 0);
  for (const auto& [name, access] :
       {std::pair{"FIFO.DAT", Access::read}, std::pair{"NULL.DAT", Access::write}}) {
    SCOPED_TRACE(name);
    FileHandle file;
    ASSERT_EQ(files.open(path(name), access, file), FailureKind::none);
    EXPECT_EQ(files.sync(file.id()), FailureKind::cannot_sync);
    EXPECT_EQ(file.close(), FailureKind::none);
  }
}

// What another program's lock on the whole file does to this one's request: a conflicting lock
// is a conflict until it is released, a shared one is shared.
struct HeldLock {
  short type;
  Access access;
  bool conflicts;
};

TEST_F(PosixFilesTest, ConflictingLocksConflictUntilReleased) {
  const HeldLock cases[] = {
      {F_RDLCK, Access::read, false},      {F_RDLCK, Access::write, true},
      {F_RDLCK, Access::read_write, true}, {F_WRLCK, Access::read, true},
      {F_WRLCK, Access::write, true},
  };
  put("X.DAT", "old");
  for (const HeldLock& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(static_cast<int>(c.access)));
    const int other = ::open(path("X.DAT").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock held = {};
    held.l_type = c.type;
    held.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &held), 0);
    FileHandle file;
    ASSERT_EQ(files.open(path("X.DAT"), c.access, file), FailureKind::none);
    LockResult lock = LockResult::no_locks;
    ASSERT_EQ(files.try_lock(file.id(), c.access, lock), FailureKind::none);
    EXPECT_EQ(lock, c.conflicts ? LockResult::conflict : LockResult::taken);
    struct flock free_it = {};
    free_it.l_type = F_UNLCK;
    free_it.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &free_it), 0);
    ASSERT_EQ(files.try_lock(file.id(), c.access, lock), FailureKind::none);
    EXPECT_EQ(lock, LockResult::taken);
    EXPECT_EQ(length_of(file), 3u);
    // The other program now sees this lock.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, c.access == Access::read ? F_RDLCK : F_WRLCK);
    EXPECT_EQ(file.close(), FailureKind::none);
    ::close(other);
  }
}

TEST_F(PosixFilesTest, OpenGivesTheLengthAndTheDescriptorIsPlain) {
  put("X.DAT", std::string(70000, 'x'));
  FileHandle file;
  ASSERT_EQ(files.open(path("X.DAT"), Access::read, file), FailureKind::none);
  const std::uint64_t length = length_of(file);
  EXPECT_EQ(length, 70000u);
  EXPECT_EQ(read_all(file.id(), length), std::string(70000, 'x'));
  EXPECT_NE(::fcntl(file.id(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(file.close(), FailureKind::none);
}

TEST_F(PosixFilesTest, WriteCutAndReadAtPositions) {
  put("X.DAT", "0123456789");
  FileHandle file;
  ASSERT_EQ(files.open(path("X.DAT"), Access::read_write, file), FailureKind::none);
  std::size_t put_count = 0;
  EXPECT_EQ(files.write_at(file.id(), 8, std::string_view("abcd"), put_count), FailureKind::none);
  EXPECT_EQ(files.truncate(file.id(), 11), FailureKind::none);
  std::string tail(5, '?');
  std::size_t got = 0;
  EXPECT_EQ(files.read_at(file.id(), 7, tail, got), FailureKind::none);
  EXPECT_EQ(got, 4u);  // fewer only at the end of the file
  EXPECT_EQ(tail.substr(0, got), "7abc");
  EXPECT_EQ(file.close(), FailureKind::none);
  EXPECT_EQ(get("X.DAT"), "01234567abc");
}

TEST_F(PosixFilesTest, NotARegularFileIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("/dev/zero", path("ZERO.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", path("NULL.DAT").c_str()), 0);
  ASSERT_EQ(::mkdir(path("DIR.DAT").c_str(), 0755), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = path("SOCK.DAT");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"FIFO.DAT", "ZERO.DAT", "NULL.DAT", "DIR.DAT", "SOCK.DAT"}) {
    for (const Access access : {Access::read, Access::write, Access::read_write}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(access)));
      // A directory does not open to be written at all.
      const bool directory = name == std::string("DIR.DAT") && access != Access::read;
      EXPECT_EQ(open(name, access),
                directory ? FailureKind::access_denied : FailureKind::not_regular);
    }
  }
  ::close(sock);
}

TEST_F(PosixFilesTest, MissingTable) {
  put("PLAIN.DAT", "x");
  struct Case {
    std::string name;
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {"MISSING.DAT", FailureKind::file_not_found},
      {"NODIR/X.DAT", FailureKind::path_not_found},
      {"NODIR/DEEPER/X.DAT", FailureKind::path_not_found},
      {"PLAIN.DAT/X.DAT", FailureKind::path_not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Access access : {Access::read, Access::write, Access::read_write}) {
      EXPECT_EQ(open(c.name, access), c.kind);
    }
    if (c.kind == FailureKind::path_not_found) {
      FileHandle file;
      bool locked = false;
      EXPECT_EQ(files.create(path(c.name), Access::write, file, locked),
                FailureKind::path_not_found);
    }
  }
  EXPECT_EQ(open(std::string("a\0b", 3), Access::read), FailureKind::other);
}

// Permissions do not hold back root, so the refusal is tried as an ordinary user there.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() == 0) switched_ = ::seteuid(65534) == 0;
  }
  ~AsOrdinaryUser() {
    if (switched_) static_cast<void>(::seteuid(0));
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool switched_ = false;
};

TEST_F(PosixFilesTest, ReadOnlyFileIsRefusedForWriting) {
  put("RO.DAT", "old");
  ASSERT_EQ(::chmod(path("RO.DAT").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  FailureKind read = FailureKind::other, write = FailureKind::other, both = FailureKind::other;
  {
    const AsOrdinaryUser user;
    read = open("RO.DAT", Access::read);
    write = open("RO.DAT", Access::write);
    both = open("RO.DAT", Access::read_write);
  }
  EXPECT_EQ(read, FailureKind::none);
  EXPECT_EQ(write, FailureKind::access_denied);
  EXPECT_EQ(both, FailureKind::access_denied);
  EXPECT_EQ(get("RO.DAT"), "old");
}

// No write bit at all marks a file read-only, which the file channels refuse to write even where
// the open itself lets it pass (root's opens do); any one write bit leaves it writable.
TEST_F(PosixFilesTest, AFileWithoutWriteBitsIsMarkedReadOnly) {
  put("X.DAT", "x");
  for (const mode_t mode : {0444u, 0400u, 0000u, 0644u, 0200u, 0020u, 0002u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(path("X.DAT").c_str(), mode), 0);
    FileHandle file;
    ASSERT_EQ(files.open(path("X.DAT"), Access::read, file), FailureKind::none);
    FileStatus status;
    ASSERT_EQ(files.status(file.id(), status), FailureKind::none);
    EXPECT_EQ(status.read_only, (mode & 0222) == 0);
    EXPECT_TRUE(status.regular);
  }
}

// A loop of links leads to no file; it is refused as a dangling link is.
TEST_F(PosixFilesTest, ALoopOfLinksIsRefused) {
  ASSERT_EQ(::symlink(path("LOOP.DAT").c_str(), path("LOOP.DAT").c_str()), 0);
  for (const Access access : {Access::read, Access::write, Access::read_write}) {
    EXPECT_EQ(open("LOOP.DAT", access), FailureKind::access_denied);
  }
}

// What the shared folder's rules are decided on: a link opened as itself is told apart, and the
// names, their owners and the files they lead to are told as the kernel has them.
TEST_F(PosixFilesTest, ALinkIsToldApartAndTheNamesAreToldAsTheyStand) {
  put("FILE.DAT", "bytes");
  ASSERT_EQ(::symlink("FILE.DAT", path("LINK.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("NOWHERE", path("DANGLING.DAT").c_str()), 0);
  ASSERT_EQ(::link(path("FILE.DAT").c_str(), path("SECOND.DAT").c_str()), 0);
  for (const Access access : {Access::read, Access::write, Access::read_write}) {
    FileHandle file;
    EXPECT_EQ(files.open_unless_link(path("LINK.DAT"), access, file), FailureKind::symbolic_link);
    EXPECT_EQ(files.open_unless_link(path("DANGLING.DAT"), access, file),
              FailureKind::symbolic_link);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(files.open_unless_link(path("FILE.DAT"), access, file), FailureKind::none);
    EXPECT_EQ(files.open_unless_link(path("MISSING.DAT"), access, file),
              FailureKind::file_not_found);
  }

  FileHandle file;
  ASSERT_EQ(files.open(path("LINK.DAT"), Access::read, file), FailureKind::none);
  FileStatus opened;
  ASSERT_EQ(files.status(file.id(), opened), FailureKind::none);
  EXPECT_EQ(opened.links, 2u);
  struct stat st = {};
  ASSERT_EQ(::stat(path("FILE.DAT").c_str(), &st), 0);
  EXPECT_EQ(opened.identity, (FileIdentity{st.st_dev, st.st_ino}));

  NameStatus link;
  NameStatus target;
  ASSERT_EQ(files.name_status(path("LINK.DAT"), Follow::no_links, link), FailureKind::none);
  ASSERT_EQ(files.name_status(path("LINK.DAT"), Follow::links, target), FailureKind::none);
  EXPECT_TRUE(link.symbolic_link);
  EXPECT_FALSE(target.symbolic_link);
  EXPECT_EQ(link.owner, ::geteuid());
  EXPECT_NE(link.identity, target.identity);
  EXPECT_EQ(target.identity, opened.identity);
  NameStatus name;
  EXPECT_EQ(files.name_status(path("DANGLING.DAT"), Follow::links, name),
            FailureKind::file_not_found);
  EXPECT_EQ(files.name_status(path("DANGLING.DAT"), Follow::no_links, name), FailureKind::none);
  EXPECT_TRUE(name.symbolic_link);
  EXPECT_EQ(files.name_status(path("MISSING.DAT"), Follow::no_links, name),
            FailureKind::file_not_found);
}

// The folder of a name: who may put names in it, whose names stay, whose it is.
TEST_F(PosixFilesTest, TheFolderOfANameIsToldAsItIs) {
  struct Case {
    mode_t mode;
    bool all_may_write, names_kept_by_owners;
  };
  const Case cases[] = {
      {01777, true, true}, {0777, true, false}, {01755, false, true}, {0755, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    FolderStatus folder;
    ASSERT_EQ(files.folder_status(path("ANY.DAT"), folder), FailureKind::none);
    EXPECT_EQ(folder.all_may_write, c.all_may_write);
    EXPECT_EQ(folder.names_kept_by_owners, c.names_kept_by_owners);
    EXPECT_EQ(folder.owner, ::getuid());
    if (c.all_may_write && c.names_kept_by_owners) {
      EXPECT_EQ(folder.user, ::geteuid());
    }
    in_dir([&] {
      // A run's own view of the current directory, asked once and kept: the second ask is told
      // the same, whatever came meanwhile.
      PosixFiles run;
      FolderStatus current;
      ASSERT_EQ(run.folder_status("ANY.DAT", current), FailureKind::none);
      EXPECT_EQ(current.all_may_write, c.all_may_write);
      EXPECT_EQ(current.names_kept_by_owners, c.names_kept_by_owners);
      ASSERT_EQ(::chmod(".", c.mode ^ 01000), 0);
      FolderStatus again;
      ASSERT_EQ(run.folder_status("OTHER.DAT", again), FailureKind::none);
      EXPECT_EQ(again.names_kept_by_owners, c.names_kept_by_owners);
      ASSERT_EQ(::chmod(".", c.mode), 0);
    });
  }
  FolderStatus folder;
  EXPECT_EQ(files.folder_status(path("NO/ANY.DAT"), folder), FailureKind::path_not_found);
}

TEST_F(PosixFilesTest, DirectoryThatRefusesNewFiles) {
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  FailureKind kind = FailureKind::none;
  {
    const AsOrdinaryUser user;
    FileHandle file;
    bool locked = false;
    kind = files.create(path("NEW.DAT"), Access::write, file, locked);
  }
  EXPECT_EQ(kind, FailureKind::access_denied);
}

TEST_F(PosixFilesTest, NoFreeHandle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
  GTEST_SKIP() << "the sanitizers' own checks need free handles";
#endif
  put("X.DAT", "x");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 3;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  FileHandle file;
  const FailureKind opening = open("X.DAT", Access::read);
  bool locked = false;
  const FailureKind creating = files.create(path("NEW.DAT"), Access::write, file, locked);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(opening, FailureKind::no_free_handle);
  EXPECT_EQ(creating, FailureKind::no_free_handle);
}

}  // namespace
}  // namespace vornik::platform::posix
