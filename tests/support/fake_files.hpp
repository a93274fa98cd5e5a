#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::testing {

// Files in memory, by name: bytes and a few flags, a disk of limited room, failures injected per
// operation. Every call is recorded, so tests can check how few the program makes.
class FakeFiles final : public platform::Files {
 public:
  enum class Op : std::uint8_t {
    open,
    create,
    read,
    write,
    truncate,
    sync,
    close,
    lock,
    status,
    list,
    folder,
    name
  };

  struct File {
    std::string bytes;
    bool read_only = false;   // opening for writing is refused
    bool write_only = false;  // opening for reading is refused
    bool directory = false;   // opening is refused
    bool regular = true;      // false: a device, a FIFO or a socket, which opens
    // Marked read-only, but opens for writing all the same, as root's opens do: only the status
    // tells.
    bool marked_read_only = false;
    // Zeros that a cut made the file longer by take no room until they are written over, as in
    // a sparse file: [hole_begin, hole_end).
    std::size_t hole_begin = 0;
    std::size_t hole_end = 0;
    std::uint64_t links = 1;  // its names in all folders; only this one is a name here
    platform::UserId owner = 0;
  };

  // A symbolic link under a name: it leads to another name of the double (a file, another link
  // or nothing). node tells it from a link that has replaced it.
  struct Link {
    std::string target;
    platform::UserId owner = 0;
    std::uint64_t node = 0;
  };

  struct Fault {
    Op op = Op::open;
    platform::FailureKind kind = platform::FailureKind::other;
    std::string path;     // empty: any file
    bool once = true;     // else every matching call fails
    int skip = 0;         // matching calls let through first
    std::size_t put = 0;  // a failing write: the bytes the file takes first
  };

  std::map<std::string, File> files;
  std::map<std::string, Link> links;  // names apart from files': a name is in one of the two
  // What folder_status tells of the folder of every name, and how often it was asked.
  platform::FolderStatus folder;
  int folder_asks = 0;
  // Called after each open, create, list, status and name status, with the call as recorded: a
  // test changes the files there, as another program would between two steps.
  std::function<void(const std::string&)> after_call;
  // Room on the disk for the bytes of all files together; writes beyond it are short and fail
  // as disk_full, or report no failure when full_disk_is_silent.
  std::optional<std::size_t> capacity;
  bool full_disk_is_silent = false;
  std::vector<Fault> faults;
  // "open NAME read|write|read_write", "open NAME ... unless link", "create NAME ...", "list",
  // "name NAME" (the name itself), "target NAME" (what it leads to), "read ID POS SIZE",
  // "write ID POS SIZE", "truncate ID LENGTH", "sync ID", "close ID".
  std::vector<std::string> calls;
  // The steps that check an opened file, apart so that the tables of the transfers stay short:
  // "status ID", "lock ID read|write|read_write".
  std::vector<std::string> checks;

  // Where the platform can, a new file comes locked (POSIX); else its lock is taken after it is
  // made, its handle sharing nothing meanwhile (Windows).
  bool creates_locked = true;
  bool keeps_locks = true;  // false: every lock finds a file system without locks
  // The next this many lock requests meet another program's lock.
  int lock_conflicts = 0;
  // The next this many opens meet a handle that shares nothing (a run that has just created
  // the file, on Windows).
  int held_opens = 0;

  void put(const std::string& path, std::string bytes) { files[path].bytes = std::move(bytes); }
  const std::string& bytes(const std::string& path) const { return files.at(path).bytes; }
  bool exists(const std::string& path) const { return files.count(path) != 0; }
  void fail(Op op, platform::FailureKind kind, std::string path = {}, int skip = 0,
            std::size_t put = 0);
  std::size_t open_handles() const { return handles_.size(); }
  std::size_t used() const;

  // Names are case-sensitive here, as on POSIX: the file channels find one in another case.
  platform::FailureKind open(std::string_view path, platform::Access access,
                             platform::FileHandle& handle) override;
  platform::FailureKind open_unless_link(std::string_view path, platform::Access access,
                                         platform::FileHandle& handle) override;
  platform::FailureKind folder_status(std::string_view path,
                                      platform::FolderStatus& status) override;
  platform::FailureKind name_status(std::string_view path, platform::Follow follow,
                                    platform::NameStatus& status) override;
  platform::FailureKind create(std::string_view path, platform::Access access,
                               platform::FileHandle& handle, bool& locked) override;
  platform::FailureKind list_names(std::vector<std::string>& names) override;
  platform::FailureKind try_lock(platform::FileId id, platform::Access access,
                                 platform::LockResult& result) override;
  platform::FailureKind status(platform::FileId id, platform::FileStatus& status) override;
  platform::FailureKind read_at(platform::FileId id, std::uint64_t pos, std::span<char> data,
                                std::size_t& got) override;
  platform::FailureKind write_at(platform::FileId id, std::uint64_t pos, std::span<const char> data,
                                 std::size_t& put) override;
  platform::FailureKind truncate(platform::FileId id, std::uint64_t length) override;
  platform::FailureKind sync(platform::FileId id) override;

 private:
  platform::FailureKind close(platform::FileId id) noexcept override;

  struct Handle {
    std::string path;
    platform::Access access;
  };
  std::optional<Fault> take_fault(Op op, const std::string& path);
  // The file that a name leads to through its links, in path; file_not_found when it leads
  // nowhere, access_denied for a loop.
  platform::FailureKind resolve(const std::string& name, std::string& path) const;
  platform::FailureKind open_file(const std::string& name, platform::Access access, bool follow,
                                  platform::FileHandle& handle);
  static platform::FileIdentity identity_of(const std::string& path);
  platform::FileId add_handle(const std::string& path, platform::Access access);
  std::map<platform::FileId, Handle> handles_;
};

const char* access_name(platform::Access access);

}  // namespace vornik::testing
