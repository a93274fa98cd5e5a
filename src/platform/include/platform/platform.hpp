#pragma once

// The operating-system services the program needs, and nothing more. The rest of the program is
// written against these interfaces; platform/posix and platform/windows implement them for
// real, tests/support implements them in memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornik::platform {

// ---------------------------------------------------------------------------------------------
// System: command tail, clock, environment, version.

struct ClockReading {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

struct SystemVersion {
  int major = 0;
  int minor = 0;
};

class System {
 public:
  virtual ~System() = default;
  // The characters after the program's name, exactly as handed over; it may end with a CR.
  virtual std::string raw_command_tail() = 0;
  virtual ClockReading read_local_clock() = 0;
  virtual std::optional<std::string> environment(std::string_view name) = 0;
  virtual SystemVersion version() = 0;
  // Makes ready what reading the local clock needs and may have to wait for (the time zone's
  // rules, which may come from a file of any kind), so that the wait comes at start, while the
  // break keys still end the run. The clock itself is read later, once.
  virtual void load_time_zone() = 0;
  // The short pause before the key prompt waits.
  virtual void pause_before_key() = 0;
  // Sleeps about this long (at the system's granularity; a signal does not cut it short), and
  // tells how long it slept: the larger of the pause asked for and the time that a monotonic
  // clock saw pass, since a sleep may last a whole timer tick, and a test may stop that clock.
  virtual std::chrono::microseconds sleep(std::chrono::microseconds duration) = 0;
};

// ---------------------------------------------------------------------------------------------
// Files in the current directory. Failures are kinds, never raw error numbers; io/ maps them to
// the system's error codes by mode.

enum class FailureKind : std::uint8_t {
  none,
  file_not_found,
  path_not_found,
  sharing_violation,  // sharing or lock violation
  access_denied,      // read-only file, directory, ...
  no_free_handle,
  directory_full,  // no room in the directory for a new file
  disk_full,       // fewer bytes taken than handed
  write_protected,
  not_ready,
  unknown_medium,
  no_such_drive,
  write_fault,
  device_error,  // data, seek, sector, read fault, general failure
  other,
  already_exists,  // create: the name is taken (another run created the file first)
  held_unshared,   // open: another handle holds the file and shares it with no one
  cannot_sync,     // sync: the file system keeps no promise of durability for this file
  not_regular,     // open, or the opening's check: the name is a FIFO, a socket or a device
  symbolic_link,   // open_unless_link: the name is a symbolic link, which was not followed
};

enum class Access : std::uint8_t { read, write, read_write };

using FileId = int;

class Files;

// One open file of a Files, closed when the handle goes: a file can be left open on no path. The
// close whose result matters (after writing) is asked for with close(); any other close has
// nothing to report that the run could act on.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(Files& files, FileId id) noexcept : files_(&files), id_(id) {}
  FileHandle(FileHandle&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), id_(other.id_) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      files_ = std::exchange(other.files_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  bool is_open() const noexcept { return files_ != nullptr; }
  FileId id() const noexcept { return id_; }
  // The handle is empty afterwards, also when a failure is returned.
  [[nodiscard]] FailureKind close() noexcept;

 private:
  void reset() noexcept {
    if (is_open()) static_cast<void>(close());
  }

  Files* files_ = nullptr;
  FileId id_ = 0;
};

using UserId = std::uint32_t;

// Tells a file from every other on the machine: two names or handles of one file give the same.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file is, as far as the program needs to know.
struct FileStatus {
  bool regular = false;  // a plain file on a disk: no directory, device, FIFO or socket
  // Marked so that no one may write it (no write bit at all, the read-only attribute), also
  // where this process's own opens pass the mark by, as root's do.
  bool read_only = false;
  std::uint64_t length = 0;
  std::uint64_t links = 1;  // the names that the file has in its file system's folders
  FileIdentity identity;
};

// The folder that holds a name, as far as the names in it may be trusted.
struct FolderStatus {
  bool all_may_write = false;  // every user may put a name in it
  // Only a name's owner (or the folder's) may remove or replace the name: the sticky bit.
  bool names_kept_by_owners = false;
  UserId owner = 0;
  // The user that this run acts as; told where all may write and names are kept by owners, the
  // one folder where it counts.
  UserId user = 0;
};

// A name as it stands in its folder, not opened.
struct NameStatus {
  bool symbolic_link = false;
  UserId owner = 0;
  FileIdentity identity;
};

enum class Follow : std::uint8_t {
  links,     // the status of what the name leads to
  no_links,  // the status of the name itself, a link as the link
};

enum class LockResult : std::uint8_t {
  taken,
  conflict,  // another program holds a lock that this one conflicts with
  no_locks,  // the file system keeps no locks
};

// Single steps on files, named as the program gives them: a name is taken in the current
// directory, and no folder's name passes through the program. The rules that combine the steps
// (their order, the wait for a lock, the name in capitals, a name in another case) are the file
// channels'.
class Files {
 public:
  virtual ~Files() = default;
  // Opens an existing file with the access, without waiting and without a lock, by exactly this
  // name. No sharing restriction is asked for. held_unshared when a handle that shares nothing
  // (as create's can) stands in the way.
  [[nodiscard]] virtual FailureKind open(std::string_view name, Access access,
                                         FileHandle& file) = 0;
  // As open, but a name that is itself a symbolic link is not followed: symbolic_link. The
  // links in the folders before the name are followed.
  [[nodiscard]] virtual FailureKind open_unless_link(std::string_view name, Access access,
                                                     FileHandle& file) = 0;
  // The status of the folder that holds the name: the current directory for a plain name.
  [[nodiscard]] virtual FailureKind folder_status(std::string_view name, FolderStatus& status) = 0;
  // The status of a name without opening it; file_not_found when there is no such name, or
  // (Follow::links) when it is a link that leads nowhere.
  [[nodiscard]] virtual FailureKind name_status(std::string_view name, Follow follow,
                                                NameStatus& status) = 0;
  // Creates the file empty, with ordinary attributes, and opens it with the access;
  // already_exists when the name is taken, also by a dangling link. Where the platform allows,
  // no other program can open it before it is locked: it is either unshared until its close, or
  // locked before it has its name, and then locked tells so.
  [[nodiscard]] virtual FailureKind create(std::string_view name, Access access, FileHandle& file,
                                           bool& locked) = 0;
  // The names of the entries of the current directory, in no particular order; those that the
  // program's character set cannot spell are left out. path_not_found when the directory has
  // been removed.
  [[nodiscard]] virtual FailureKind list_names(std::vector<std::string>& names) = 0;
  // Asks once for a lock on the whole file until its close: shared for reading, exclusive
  // otherwise.
  [[nodiscard]] virtual FailureKind try_lock(FileId id, Access access, LockResult& result) = 0;
  [[nodiscard]] virtual FailureKind status(FileId id, FileStatus& status) = 0;
  // Reads up to data.size() bytes at pos; got < data.size() only at the end of the file.
  [[nodiscard]] virtual FailureKind read_at(FileId id, std::uint64_t pos, std::span<char> data,
                                            std::size_t& got) = 0;
  // Writes data at pos; put is what the file took, also when a failure is returned.
  [[nodiscard]] virtual FailureKind write_at(FileId id, std::uint64_t pos,
                                             std::span<const char> data, std::size_t& put) = 0;
  [[nodiscard]] virtual FailureKind truncate(FileId id, std::uint64_t length) = 0;
  // Puts what was written and cut so far on the disk, and, for a file that this object created,
  // its name in the directory, so that a power cut cannot take them back. cannot_sync when the
  // file system offers no such step for the file or its directory (and nothing else failed).
  [[nodiscard]] virtual FailureKind sync(FileId id) = 0;

 protected:
  // Only a FileHandle closes, once. The id is gone afterwards, also when a failure is returned.
  virtual FailureKind close(FileId id) noexcept = 0;

  friend class FileHandle;
};

inline FailureKind FileHandle::close() noexcept {
  if (!is_open()) return FailureKind::none;
  return std::exchange(files_, nullptr)->close(id_);
}

// ---------------------------------------------------------------------------------------------
// Display: the character grid of the console, lines and columns counted from 1.

struct DisplaySize {
  int columns = 80;
  int lines = 25;
};

struct CursorPosition {
  int line = 1;
  int column = 1;
};

// Light grey on black, the PC's normal text: the only attribute the program draws in.
inline constexpr std::uint8_t normal_attribute = 7;

struct CursorShape {
  bool visible = true;
  int size = 0;  // platform-specific; 0 = as found
};

class Display {
 public:
  virtual ~Display() = default;
  // False when there is no display (no controlling terminal): every other call does nothing.
  virtual bool present() = 0;
  virtual DisplaySize size() = 0;
  // Blanks lines first..last with spaces in the attribute.
  virtual void blank_lines(int first, int last, std::uint8_t attribute) = 0;
  // One character cell; every byte is shown as the glyph of its code, never acted upon.
  virtual void put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) = 0;
  // Moves lines first+1..last up by one; line last becomes blank in the attribute.
  virtual void scroll_up(int first, int last, std::uint8_t attribute) = 0;
  virtual void set_cursor(int line, int column) = 0;
  // Where the cursor is to stand: the last set_cursor, or where plain output left it, which the
  // display shows once drawing is flushed. At start a platform that cannot tell without asking
  // the terminal may answer line 1, column 1: the program clears the display before it writes
  // anything.
  virtual CursorPosition wanted_cursor() = 0;
  virtual CursorShape cursor_shape() = 0;
  virtual void set_cursor_shape(CursorShape shape) = 0;
  virtual void bell() = 0;
  // Hands everything drawn so far to the display (drawing may be batched until then).
  virtual void flush() = 0;
  // False when the display cannot put a character at a position: a terminal that takes no
  // control sequences, or one on which another program has written and moved the cursor since
  // the run drew (while the run was stopped). There lines go as they go to redirected output,
  // through the plain character output, which shows them in order, teletype fashion.
  virtual bool addressable() = 0;
  // The run's drawing is over: what was drawn is handed over, and where the command interpreter
  // starts its prompt wherever the cursor stands (a POSIX shell), the cursor goes to the start of
  // an empty line below everything the run showed.
  virtual void finish() = 0;
};

// ---------------------------------------------------------------------------------------------
// Standard streams, keyboard, break checking.

class Streams {
 public:
  virtual ~Streams() = default;
  virtual bool output_is_console() = 0;
  virtual bool input_is_console() = 0;
  // Whether the run may wait on the keyboard at this moment: false while it is a job in the
  // background of its terminal, which it may become and stop being as it runs.
  virtual bool input_in_foreground() = 0;
  // Bytes to standard output as they are; a failure to take them is ignored, as redirected
  // output never stops the run.
  virtual void write_standard_output(std::string_view bytes) = 0;
  // The plain character output: to standard output unchanged when it is redirected; on the
  // display teletype fashion at the visible cursor, stepped by platform/teletype.hpp.
  virtual void write_plain(std::string_view bytes) = 0;
  virtual void discard_typed_keys() = 0;
  // Waits for one key, not echoed, and takes it; of a key of several codes the rest is dropped
  // too. It gives up when the input has ended, or when the run, stopped during the wait, was
  // continued in its terminal's background. Which key it was matters to nobody.
  virtual void read_key() = 0;
  // Takes the run's settings: break checking remembered and switched off, the handlers that put
  // everything back on any way out installed, and the terminal's own settings for the run. At
  // the end, restore_settings_as_found puts back every setting and handler the run changed: the
  // terminal's settings and the signals' actions.
  virtual void take_run_settings() = 0;
  virtual void restore_settings_as_found() = 0;
};

// Everything together, as main() hands it to the program.
struct Platform {
  System& system;
  Files& files;
  Display& display;
  Streams& streams;
};

}  // namespace vornik::platform
