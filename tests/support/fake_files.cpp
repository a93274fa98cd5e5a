/*
 * Keeps named files and symbolic links in memory and answers file calls on them, with the
 * failures, the disk limit and the lock conflicts that a test has set up. An open follows the name
 * through its links and keeps the path it ends at under a handle number; later calls on that
 * number find the bytes again by this path. Calls on files are recorded before anything can refuse
 * them, so failed ones show up too. Used room is not stored but counted from sizes and holes, so
 * writes and cuts must keep each file's hole inside its bytes.
 */
#include "support/fake_files.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace vornik::testing {

using platform::Access;
using platform::FailureKind;
using platform::FileId;

// These words go into the records in calls and checks, so a test that compares records depends on
// their spelling.
const char* access_name(Access access) {
  switch (access) {
    case Access::read:
      return "read";
    case Access::write:
      return "write";
    case Access::read_write:
      return "read_write";
  }
  return "?";
}

void FakeFiles::fail(Op op, FailureKind kind, std::string path, int skip, std::size_t put) {
  // The fault is used up by the call it fails; one that fails every matching call has to be put
  // into faults directly, with once false.
  faults.push_back(Fault{op, kind, std::move(path), true, skip, put});
}

std::size_t FakeFiles::used() const {
  std::size_t total = 0;
  // A file of 100 bytes with the hole [40, 100) counts as 40.
  for (const auto& [path, file] : files)
    total += file.bytes.size() - (file.hole_end - file.hole_begin);
  return total;
}

namespace {

// The bytes of [pos, pos + count) that take room: those past the end and those in the hole.
std::size_t room_taken(const FakeFiles::File& file, std::size_t pos, std::size_t count) {
  // With 10 bytes and the hole [4, 8), 6 bytes at 6 end at 12: 2 lie past the end and 2 in the
  // hole, so 4 take room.
  const std::size_t end = pos + count;
  const std::size_t past_end = end > file.bytes.size() ? end - std::max(pos, file.bytes.size()) : 0;
  const std::size_t from = std::max(pos, file.hole_begin);
  const std::size_t to = std::min(end, file.hole_end);
  return past_end + (to > from ? to - from : 0);
}

// Written bytes are no hole. The program writes a hole from its start; a write into its middle
// counts the rest as written too, which only makes the disk fill sooner.
void fill_hole(FakeFiles::File& file, std::size_t pos, std::size_t count) {
  // With the hole [4, 8), 4 bytes at 2 leave [6, 8), while 1 byte at 6 leaves [4, 6). A count of 0
  // inside the hole would still cut it, so the caller passes only writes that put something.
  if (pos + count <= file.hole_begin || pos >= file.hole_end) return;
  if (pos <= file.hole_begin) {
    file.hole_begin = std::min(file.hole_end, pos + count);
  } else {
    file.hole_end = pos;
  }
  if (file.hole_begin >= file.hole_end) file.hole_begin = file.hole_end = 0;
}

}  // namespace

// The first fault in the list that matches and has no skips left answers the call. Faults passed
// over on the way each use up one skip, so a skip of 2 lets two calls through and fails the third,
// unless another fault answers earlier.
std::optional<FakeFiles::Fault> FakeFiles::take_fault(Op op, const std::string& path) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->op != op || (!it->path.empty() && it->path != path)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    // A copy, since erasing the entry ends the iterator's use.
    Fault fault = *it;
    if (fault.once) faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

// A closed id is handed out again, so one number in the records can stand for different files over
// a test.
FileId FakeFiles::add_handle(const std::string& path, Access access) {
  // The lowest free id, as POSIX hands out descriptors, so tests can name them.
  FileId id = 1;
  while (handles_.count(id) != 0) ++id;
  handles_[id] = Handle{path, access};
  return id;
}

namespace {

// Tells the test's hook of a call once the call is done, whichever way it returns.
class AfterCall {
 public:
  // The call is held as a copy: the hook may make calls of its own, which can move the strings in
  // calls. The hook is held by reference and looked at only at the end. It must not throw, as it
  // runs in a destructor.
  AfterCall(const std::function<void(const std::string&)>& hook, std::string call)
      : hook_(hook), call_(std::move(call)) {}
  AfterCall(const AfterCall&) = delete;
  AfterCall& operator=(const AfterCall&) = delete;
  ~AfterCall() {
    if (hook_) hook_(call_);
  }

 private:
  const std::function<void(const std::string&)>& hook_;
  std::string call_;
};

// Tells a link from a file by the device.
constexpr std::uint64_t file_device = 1;
// A separate device keeps a link's identity apart from a file's even when the node equals the hash
// of a path.
constexpr std::uint64_t link_device = 2;

}  // namespace

// The identity comes from the path alone, so a file put in place of another under the same name
// keeps it.
platform::FileIdentity FakeFiles::identity_of(const std::string& path) {
  return {file_device, std::hash<std::string>{}(path)};
}

FailureKind FakeFiles::resolve(const std::string& name, std::string& path) const {
  path = name;
  // As many links in a row as a POSIX system follows.
  for (int step = 0; step < 40; ++step) {
    const auto link = links.find(path);
    if (link == links.end()) {
      // A dangling link ends here as well, as file_not_found.
      return files.count(path) != 0 ? FailureKind::none : FailureKind::file_not_found;
    }
    path = link->second.target;
  }
  return FailureKind::access_denied;
}

FailureKind FakeFiles::open_file(const std::string& name, Access access, bool follow,
                                 platform::FileHandle& handle) {
  // Matched against the name as asked for, link or not, whereas faults of calls on a handle are
  // matched against the path behind the links. A call that a fault answers uses up none of
  // held_opens.
  if (const auto fault = take_fault(Op::open, name)) return fault->kind;
  if (held_opens > 0) {
    --held_opens;
    return FailureKind::held_unshared;
  }
  if (!follow && links.count(name) != 0) return FailureKind::symbolic_link;
  std::string path;
  if (const FailureKind kind = resolve(name, path); kind != FailureKind::none) return kind;
  const File& file = files.at(path);
  if (file.directory || (file.read_only && access != Access::read) ||
      (file.write_only && access != Access::write)) {
    return FailureKind::access_denied;
  }
  // The handle keeps the resolved path, so a link changed later does not move an open file.
  handle = platform::FileHandle(*this, add_handle(path, access));
  return FailureKind::none;
}

FailureKind FakeFiles::open(std::string_view path_view, Access access,
                            platform::FileHandle& handle) {
  const std::string path(path_view);
  calls.push_back("open " + path + " " + access_name(access));
  // The object needs a name to live until the return; its destructor then runs after open_file has
  // filled the handle.
  const AfterCall after(after_call, calls.back());
  return open_file(path, access, true, handle);
}

FailureKind FakeFiles::open_unless_link(std::string_view path_view, Access access,
                                        platform::FileHandle& handle) {
  const std::string path(path_view);
  calls.push_back("open " + path + " " + access_name(access) + " unless link");
  const AfterCall after(after_call, calls.back());
  return open_file(path, access, false, handle);
}

FailureKind FakeFiles::folder_status(std::string_view path_view, platform::FolderStatus& status) {
  // Counted even when a fault answers; this call goes into neither calls nor checks.
  ++folder_asks;
  if (const auto fault = take_fault(Op::folder, std::string(path_view))) return fault->kind;
  status = folder;
  return FailureKind::none;
}

FailureKind FakeFiles::name_status(std::string_view path_view, platform::Follow follow,
                                   platform::NameStatus& status) {
  const std::string name(path_view);
  const bool follows = follow == platform::Follow::links;
  calls.push_back((follows ? "target " : "name ") + name);
  const AfterCall after(after_call, calls.back());
  if (const auto fault = take_fault(Op::name, name)) return fault->kind;
  // Clears what the caller passed in, so a name that is not found leaves the defaults; a fault,
  // taken before, leaves the status untouched.
  status = platform::NameStatus{};
  const auto link = links.find(name);
  // Without following, a link answers for itself, even a dangling one; a plain file goes on below,
  // where resolve returns its own name.
  if (!follows && link != links.end()) {
    status.symbolic_link = true;
    status.owner = link->second.owner;
    status.identity = {link_device, link->second.node};
    return FailureKind::none;
  }
  std::string path;
  if (const FailureKind kind = resolve(name, path); kind != FailureKind::none) return kind;
  status.owner = files.at(path).owner;
  status.identity = identity_of(path);
  return FailureKind::none;
}

FailureKind FakeFiles::create(std::string_view path_view, Access access,
                              platform::FileHandle& handle, bool& locked) {
  const std::string path(path_view);
  calls.push_back("create " + path + " " + access_name(access));
  const AfterCall after(after_call, calls.back());
  if (const auto fault = take_fault(Op::create, path)) return fault->kind;
  // Never through a link, dangling or not, as O_EXCL.
  if (files.count(path) != 0 || links.count(path) != 0) return FailureKind::already_exists;
  files[path] = File{};
  handle = platform::FileHandle(*this, add_handle(path, access));
  locked = creates_locked;
  return FailureKind::none;
}

FailureKind FakeFiles::list_names(std::vector<std::string>& names) {
  calls.emplace_back("list");
  const AfterCall after(after_call, calls.back());
  names.clear();
  // Asked with an empty path, so only a fault without a path can fail a listing. The names are
  // already cleared by then.
  if (const auto fault = take_fault(Op::list, "")) return fault->kind;
  for (const auto& [path, file] : files) names.push_back(path);
  for (const auto& [path, link] : links) names.push_back(path);
  return FailureKind::none;
}

// No lock is remembered: two handles on one file both get theirs unless lock_conflicts says
// otherwise. With keeps_locks false, the conflicts are not used up.
FailureKind FakeFiles::try_lock(FileId id, Access access, platform::LockResult& result) {
  checks.push_back("lock " + std::to_string(id) + " " + access_name(access));
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  if (const auto fault = take_fault(Op::lock, handle->second.path)) return fault->kind;
  if (!keeps_locks) {
    result = platform::LockResult::no_locks;
  } else if (lock_conflicts > 0) {
    --lock_conflicts;
    result = platform::LockResult::conflict;
  } else {
    result = platform::LockResult::taken;
  }
  return FailureKind::none;
}

FailureKind FakeFiles::status(FileId id, platform::FileStatus& status) {
  checks.push_back("status " + std::to_string(id));
  const AfterCall after(after_call, checks.back());
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  if (const auto fault = take_fault(Op::status, handle->second.path)) return fault->kind;
  const File& file = files[handle->second.path];
  status.regular = file.regular;
  status.read_only = file.read_only || file.marked_read_only;
  status.length = file.bytes.size();
  status.links = file.links;
  status.identity = identity_of(handle->second.path);
  return FailureKind::none;
}

FailureKind FakeFiles::read_at(FileId id, std::uint64_t pos, std::span<char> data,
                               std::size_t& got) {
  calls.push_back("read " + std::to_string(id) + " " + std::to_string(pos) + " " +
                  std::to_string(data.size()));
  got = 0;
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  if (const auto fault = take_fault(Op::read, handle->second.path)) return fault->kind;
  if (handle->second.access == Access::write) return FailureKind::access_denied;
  const std::string& bytes = files[handle->second.path].bytes;
  // Also keeps the subtraction from wrapping. Of 10 bytes, a read of 4 at 8 gets 2; at or past the
  // end it gets 0 without a failure.
  if (pos < bytes.size()) {
    got = std::min(data.size(), bytes.size() - static_cast<std::size_t>(pos));
    std::memcpy(data.data(), bytes.data() + pos, got);
  }
  return FailureKind::none;
}

FailureKind FakeFiles::write_at(FileId id, std::uint64_t pos, std::span<const char> data,
                                std::size_t& put) {
  calls.push_back("write " + std::to_string(id) + " " + std::to_string(pos) + " " +
                  std::to_string(data.size()));
  put = 0;
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  // Checked before the fault is taken, so a write refused here uses none up; read_at does it the
  // other way round.
  if (handle->second.access == Access::read) return FailureKind::access_denied;
  std::string& bytes = files[handle->second.path].bytes;
  std::size_t room = data.size();
  FailureKind result = FailureKind::none;
  const auto fault = take_fault(Op::write, handle->second.path);
  if (fault) {
    // A fault and a full disk can both shorten one write; the smaller count holds, and the fault's
    // kind is the one returned.
    room = std::min(room, fault->put);
    result = fault->kind;
  }
  File& file = files[handle->second.path];
  const auto at = static_cast<std::size_t>(pos);
  if (capacity) {
    // Bytes over existing ones take no room, but for a hole's; the file grows only as far as
    // the disk has room: as many of the bytes as fit, counted one by one.
    const std::size_t free = *capacity > used() ? *capacity - used() : 0;
    // With room for 10 and one file of 8 bytes, 6 bytes at 6 would take 4 where 2 are free. The
    // first 4 fit, two over old bytes and two past the end, so put becomes 4. The count has to
    // come before fill_hole, which changes what it reads.
    if (room_taken(file, at, room) > free) {
      std::size_t fits = 0;
      while (room_taken(file, at, fits + 1) <= free) ++fits;
      room = fits;
      // On a silent full disk only put tells the caller that the write was short.
      if (result == FailureKind::none && !full_disk_is_silent) result = FailureKind::disk_full;
    }
  }
  // A write that puts nothing must neither cut the hole nor lengthen the file.
  if (room > 0) {
    fill_hole(file, at, room);
    if (bytes.size() < at + room) bytes.resize(at + room, '\0');
    std::memcpy(bytes.data() + at, data.data(), room);
  }
  put = room;
  return result;
}

FailureKind FakeFiles::truncate(FileId id, std::uint64_t length) {
  calls.push_back("truncate " + std::to_string(id) + " " + std::to_string(length));
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  if (const auto fault = take_fault(Op::truncate, handle->second.path)) return fault->kind;
  if (handle->second.access == Access::read) return FailureKind::access_denied;
  File& file = files[handle->second.path];
  const auto size = static_cast<std::size_t>(length);
  // Made longer, the file gains a hole at its end, or its hole at the end grows.
  if (size > file.bytes.size()) {
    // A file of 10 bytes made 30 long gets the hole [10, 30) and still uses 10; made 50 long, it
    // has [10, 50). A file has one hole only, so one that ends before the file's end is given up
    // and its bytes count as used from then on.
    if (file.hole_end != file.bytes.size()) file.hole_begin = file.bytes.size();
    file.hole_end = size;
  } else {
    file.hole_end = std::min(file.hole_end, size);
    // Cut to 20 bytes, the hole [40, 100) would become [40, 20), and used() would count 20 bytes
    // too many.
    if (file.hole_begin >= file.hole_end) file.hole_begin = file.hole_end = 0;
  }
  file.bytes.resize(size, '\0');
  return FailureKind::none;
}

// The double's bytes are on its disk as soon as they are written: a sync only can fail.
FailureKind FakeFiles::sync(FileId id) {
  calls.push_back("sync " + std::to_string(id));
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  if (const auto fault = take_fault(Op::sync, handle->second.path)) return fault->kind;
  return FailureKind::none;
}

FailureKind FakeFiles::close(FileId id) noexcept {
  calls.push_back("close " + std::to_string(id));
  const auto handle = handles_.find(id);
  if (handle == handles_.end()) return FailureKind::other;
  // Copied because the handle goes first: a close that fails still frees the id.
  const std::string path = handle->second.path;
  handles_.erase(handle);
  if (const auto fault = take_fault(Op::close, path)) return fault->kind;
  return FailureKind::none;
}

}  // namespace vornik::testing
