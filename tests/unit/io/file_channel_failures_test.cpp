// Platform failures met by the file channels, their codes by mode and step, what is left open,
// and the taking back of torn writes.
#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/run_time_error.hpp"
#include "io/file_channels.hpp"
#include "support/fake_files.hpp"
#include "support/fake_system.hpp"

namespace vornik {
namespace {

using platform::FailureKind;
using testing::FakeFiles;
using Op = FakeFiles::Op;
using Calls = std::vector<std::string>;

using testing::error_of;

const char* mode_name(FileMode mode) {
  return mode == FileMode::Read ? "Read" : mode == FileMode::Write ? "Write" : "Append";
}

constexpr FileMode modes[] = {FileMode::Read, FileMode::Write, FileMode::Append};

// A log of one report line, and the report line that a run appends to it.
const std::string log = "In > 08:15:00  Out > 17:45:30  Elapsed (min.) >  570.5\r\n";
const std::string line = "In > 09:00:00  Out > 10:00:00  Elapsed (min.) >  60";

// The failures of the drive itself, the same at every step.
struct DeviceRow {
  FailureKind kind;
  int code;
};
// The kinds write_protected and sharing_violation share one code. Several tables below append
// these rows to their own, and the code does not depend on the mode.
constexpr DeviceRow device_rows[] = {
    {FailureKind::write_protected, error_code::permission_denied},
    {FailureKind::not_ready, error_code::disk_not_ready},
    {FailureKind::unknown_medium, error_code::disk_media_error},
    {FailureKind::no_such_drive, error_code::device_unavailable},
    {FailureKind::write_fault, error_code::device_fault},
    {FailureKind::device_error, error_code::device_io_error},
    {FailureKind::sharing_violation, error_code::permission_denied},
};

class FileChannelFailuresTest : public ::testing::Test {
 protected:
  FakeFiles fake;
  testing::FakeSystem system;
  FileChannels channels{fake, system};

  // No channel is left behind: the number is free and no platform file stays open.
  void expect_nothing_open() {
    // Handles are counted first. The remaining faults are then cleared, so that a leftover one
    // cannot hit the probe, which opens channel 1 anew: a number still in use would give an error
    // instead of 0. The probe's file is removed before and after, so it neither exists beforehand
    // nor takes room on the disk in the next case.
    EXPECT_EQ(fake.open_handles(), 0u);
    fake.faults.clear();
    fake.files.erase("FREE.DAT");
    EXPECT_EQ(error_of([&] { channels.open_file(Text("free.dat"), 1, FileMode::Write); }), 0);
    channels.close_file(1);
    fake.files.erase("FREE.DAT");
  }
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(FileChannelFailuresTest, OpeningTable) {
  struct Row {
    const char* what;
    FailureKind kind;
    int read, write, append;
  };
  // For a failure that does not name its own cause the code depends on the mode: file_not_found
  // for Read, too_many_files for Write and path_file_access_error for Append. Missing directories,
  // sharing violations and refused access give one code in the three modes.
  std::vector<Row> rows = {
      {"directory missing", FailureKind::path_not_found, error_code::path_not_found,
       error_code::path_not_found, error_code::path_not_found},
      {"sharing violation", FailureKind::sharing_violation, error_code::permission_denied,
       error_code::permission_denied, error_code::permission_denied},
      {"access refused", FailureKind::access_denied, error_code::path_file_access_error,
       error_code::path_file_access_error, error_code::path_file_access_error},
      {"no free handle", FailureKind::no_free_handle, error_code::file_not_found,
       error_code::too_many_files, error_code::path_file_access_error},
      {"any other failure", FailureKind::other, error_code::file_not_found,
       error_code::too_many_files, error_code::path_file_access_error},
      {"disk full while opening", FailureKind::disk_full, error_code::file_not_found,
       error_code::too_many_files, error_code::path_file_access_error},
      {"directory full while opening", FailureKind::directory_full, error_code::file_not_found,
       error_code::too_many_files, error_code::path_file_access_error},
  };
  for (const auto& device : device_rows) {
    rows.push_back({"device", device.kind, device.code, device.code, device.code});
  }
  for (const auto& row : rows) {
    for (const FileMode mode : modes) {
      SCOPED_TRACE(std::string(row.what) + " " + mode_name(mode) + " kind " +
                   std::to_string(static_cast<int>(row.kind)));
      fake.put("F.DAT", "old\r\n");
      fake.fail(Op::open, row.kind);
      const int expected = mode == FileMode::Read    ? row.read
                           : mode == FileMode::Write ? row.write
                                                     : row.append;
      EXPECT_EQ(error_of([&] { channels.open_file(Text("f.dat"), 1, mode); }), expected);
      // For Write, too, the old content must be intact, since a failed open has not touched the
      // file.
      EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
      expect_nothing_open();
    }
  }
}

TEST_F(FileChannelFailuresTest, RefusedFilesTable) {
  struct Row {
    const char* what;
    FakeFiles::File file;
    int read, write, append;
  };
  // The fields of File are the bytes and then flags for read-only, reading refused and directory.
  // Append reads the end of the file when it opens, which is why the third row refuses it while
  // Write gets through.
  const std::vector<Row> rows = {
      {"read-only file", {"old\r\n", true, false, false}, 0, 75, 75},
      {"a directory",
       {"", false, false, true},
       error_code::path_file_access_error,
       error_code::path_file_access_error,
       error_code::path_file_access_error},
      // Appending needs reading too.
      {"file that refuses reading",
       {"old\r\n", false, true, false},
       error_code::path_file_access_error,
       0,
       error_code::path_file_access_error},
  };
  for (const auto& row : rows) {
    for (const FileMode mode : modes) {
      SCOPED_TRACE(std::string(row.what) + " " + mode_name(mode));
      fake.files["F.DAT"] = row.file;
      const int expected = mode == FileMode::Read    ? row.read
                           : mode == FileMode::Write ? row.write
                                                     : row.append;
      EXPECT_EQ(error_of([&] { channels.open_file(Text("f.dat"), 1, mode); }), expected);
      // A Write channel closed without output cuts the file to nothing, so the old bytes are
      // compared only where the open was refused.
      if (expected == 0) {
        channels.close_file(1);
      } else {
        EXPECT_EQ(fake.bytes("F.DAT"), row.file.bytes);
      }
      expect_nothing_open();
    }
  }
}

TEST_F(FileChannelFailuresTest, CreationTable) {
  struct Row {
    const char* what;
    FailureKind kind;
    int write, append;
  };
  // No F.DAT exists here, so the open goes on to create it. The codes differ from those of a
  // failing open: any other reason gives path_file_access_error for Write, where opening gave
  // too_many_files, and a full directory gives too_many_files for Append, where opening gave
  // path_file_access_error. Only no_free_handle still depends on the mode.
  std::vector<Row> rows = {
      {"directory full", FailureKind::directory_full, error_code::too_many_files,
       error_code::too_many_files},
      {"refused", FailureKind::access_denied, error_code::path_file_access_error,
       error_code::path_file_access_error},
      {"any other reason", FailureKind::other, error_code::path_file_access_error,
       error_code::path_file_access_error},
      {"name appeared meanwhile", FailureKind::file_not_found, error_code::path_file_access_error,
       error_code::path_file_access_error},
      {"no free handle", FailureKind::no_free_handle, error_code::too_many_files,
       error_code::path_file_access_error},
      {"directory vanished", FailureKind::path_not_found, error_code::path_not_found,
       error_code::path_not_found},
  };
  for (const auto& device : device_rows)
    rows.push_back({"device", device.kind, device.code, device.code});
  for (const auto& row : rows) {
    for (const FileMode mode : {FileMode::Write, FileMode::Append}) {
      SCOPED_TRACE(std::string(row.what) + " " + mode_name(mode));
      fake.fail(Op::create, row.kind);
      EXPECT_EQ(error_of([&] { channels.open_file(Text("f.dat"), 1, mode); }),
                mode == FileMode::Write ? row.write : row.append);
      EXPECT_FALSE(fake.exists("F.DAT"));
      expect_nothing_open();
    }
  }
}

TEST_F(FileChannelFailuresTest, ReadingTheEndOfALogForAppendingTable) {
  struct Row {
    FailureKind kind;
    int code;
  };
  std::vector<Row> rows = {{FailureKind::access_denied, error_code::path_file_access_error},
                           {FailureKind::other, error_code::path_file_access_error}};
  for (const auto& device : device_rows) rows.push_back({device.kind, device.code});
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    fake.put("F.DAT", "old\r\n");
    // Append looks at the end of the log while opening, to find where its output starts, so a read
    // fault comes out of open_file and the handle must be given back there.
    fake.fail(Op::read, row.kind);
    EXPECT_EQ(error_of([&] { channels.open_file(Text("f.dat"), 1, FileMode::Append); }), row.code);
    EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
    expect_nothing_open();
  }
}

// ---------------------------------------------------------------------------------------------
// Writing, reading and closing.

struct TransferRow {
  FailureKind kind;
  int code;
};

std::vector<TransferRow> transfer_rows() {
  // With the file already open, kinds such as file_not_found or no_free_handle no longer say
  // anything about the name and share path_file_access_error; disk_full and the device kinds keep
  // the codes that tell their cause.
  std::vector<TransferRow> rows = {
      {FailureKind::disk_full, error_code::disk_full},
      {FailureKind::access_denied, error_code::path_file_access_error},
      {FailureKind::other, error_code::path_file_access_error},
      {FailureKind::file_not_found, error_code::path_file_access_error},
      {FailureKind::path_not_found, error_code::path_file_access_error},
      {FailureKind::no_free_handle, error_code::path_file_access_error},
  };
  for (const auto& device : device_rows) rows.push_back({device.kind, device.code});
  return rows;
}

TEST_F(FileChannelFailuresTest, WriteFailingAtCloseFreesTheChannel) {
  for (const auto& row : transfer_rows()) {
    for (const FileMode mode : {FileMode::Write, FileMode::Append}) {
      SCOPED_TRACE(std::string(mode_name(mode)) + " kind " +
                   std::to_string(static_cast<int>(row.kind)));
      fake.files.clear();
      channels.open_file(Text("f.dat"), 1, mode);
      // The short line stays in the channel, so this call works and the fault, set afterwards,
      // meets the write that close_file makes.
      channels.write_line(1, Text("line"));
      fake.fail(Op::write, row.kind);
      EXPECT_EQ(error_of([&] { channels.close_file(1); }), row.code);
      EXPECT_EQ(fake.bytes("F.DAT"), "");
      expect_nothing_open();
    }
  }
}

TEST_F(FileChannelFailuresTest, ShortWriteWithoutAFailureIsDiskFull) {
  fake.capacity = 3;
  // The fake takes 3 of the 6 bytes of the line and its end and reports no failure. The channel
  // has to compare the count, treat the shortfall as a full disk and take the 3 bytes back.
  fake.full_disk_is_silent = true;
  channels.open_file(Text("f.dat"), 1, FileMode::Write);
  channels.write_line(1, Text("line"));
  EXPECT_EQ(error_of([&] { channels.close_file(1); }), error_code::disk_full);
  EXPECT_EQ(fake.bytes("F.DAT"), "");
  expect_nothing_open();
}

TEST_F(FileChannelFailuresTest, ShortWriteInsideALineFreesTheChannel) {
  fake.capacity = 600;
  channels.open_file(Text("f.dat"), 1, FileMode::Write);
  // Output goes to the file in pieces of 512 bytes. The first fits into 600, the second is cut at
  // 88, and the error comes out of write_line itself. A full disk closes the channel on the spot,
  // so the next write_line finds no open number 1.
  EXPECT_EQ(error_of([&] { channels.write_line(1, Text(std::string(1500, 'x'))); }),
            error_code::disk_full);
  EXPECT_EQ(fake.bytes("F.DAT"), "");
  expect_nothing_open();
  EXPECT_EQ(error_of([&] { channels.write_line(1, Text("x")); }),
            error_code::bad_file_name_or_number);
}

TEST_F(FileChannelFailuresTest, OtherWriteFailureInsideALineLeavesTheChannelOpen) {
  fake.put("F.DAT", "old\r\n");
  channels.open_file(Text("f.dat"), 1, FileMode::Append);
  fake.fail(Op::write, FailureKind::device_error);
  // Here the first piece of 512 bytes fails with nothing taken. Unlike a full disk, this failure
  // leaves the channel open, for the close at the end of the run to deal with.
  EXPECT_EQ(error_of([&] { channels.write_line(1, Text(std::string(600, 'x'))); }),
            error_code::device_io_error);
  EXPECT_EQ(fake.open_handles(), 1u);
  fake.calls.clear();
  // The end of the run: the lost output is not handed over again, and what the file holds goes
  // to the disk.
  channels.close_all_files();
  EXPECT_EQ(fake.calls, (Calls{"sync 1", "close 1"}));
  EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
}

TEST_F(FileChannelFailuresTest, CutFailingForWrite) {
  for (const auto& row : transfer_rows()) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    fake.put("F.DAT", "old\r\n");
    channels.open_file(Text("f.dat"), 1, FileMode::Write);
    // Nothing was written, so closing starts with the cut to length 0. When that fails the old
    // record is still whole and is left alone, without a second try.
    fake.fail(Op::truncate, row.kind);
    EXPECT_EQ(error_of([&] { channels.close_file(1); }), row.code);
    EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
    expect_nothing_open();
  }
}

// The new record written over a longer old one, and the cut that ends the old one failing: the
// file would hold the new record and the old one's end, so it is emptied instead.
TEST_F(FileChannelFailuresTest, CutFailingAfterTheNewContentIsWrittenLeavesTheFileEmpty) {
  for (const auto& row : transfer_rows()) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    // The old record has 19 bytes, the new one 16. If the cut to 16 fails, the last 3 old bytes, a
    // 0 and its line end, would follow the new record and read as one more field.
    fake.put("F.DAT", " 1065.5\r\n17:45:30\r\n");
    channels.open_file(Text("f.dat"), 1, FileMode::Write);
    channels.write_line(1, Text(" 495"));
    channels.write_line(1, Text("08:15:00"));
    // The fault hits once, so the second cut, to length 0, works.
    fake.fail(Op::truncate, row.kind);
    fake.calls.clear();
    EXPECT_EQ(error_of([&] { channels.close_file(1); }), row.code);
    // An entry names the operation and the handle, then the offset and count of a write or the new
    // length of a truncate. The sync stands before the cut, so the new bytes are on the disk
    // before the old end goes.
    EXPECT_EQ(fake.calls,
              (Calls{"write 1 0 16", "sync 1", "truncate 1 16", "truncate 1 0", "close 1"}));
    EXPECT_EQ(fake.bytes("F.DAT"), "");
    expect_nothing_open();
  }
}

// The sync at the close of a channel that wrote (a flush on Windows) failing: the run reports it
// as a failing write, and the file goes back to what it was before the channel's output began.
TEST_F(FileChannelFailuresTest, SyncFailingTable) {
  struct Case {
    const char* what;
    FileMode mode;
    std::optional<std::string> before;  // nullopt: no file
    std::string line;
    std::string after;  // the file after the failure
    Calls calls;        // from the close on
    int skip = 0;       // syncs that work first
  };
  const std::vector<Case> cases = {
      {"Append after the last byte",
       FileMode::Append,
       log,
       line,
       log,
       {"write 1 56 53", "sync 1", "truncate 1 56", "close 1"}},
      {"Append over a last byte 26",
       FileMode::Append,
       log + "\x1A",
       line,
       log + "\x1A",
       {"write 1 56 53", "sync 1", "truncate 1 56", "write 1 56 1", "close 1"}},
      {"Append to a missing log",
       FileMode::Append,
       std::nullopt,
       line,
       "",
       {"write 1 0 53", "sync 1", "truncate 1 0", "close 1"}},
      {"Write of a new record",
       FileMode::Write,
       std::nullopt,
       " 495",
       "",
       {"write 1 0 6", "sync 1", "truncate 1 0", "close 1"}},
      {"Write over a longer record, the sync before the cut",
       FileMode::Write,
       " 1065.5\r\n17:45:30\r\n",
       " 495",
       "",
       {"write 1 0 6", "sync 1", "truncate 1 0", "close 1"}},
      {"Write over a longer record, the sync after the cut",
       FileMode::Write,
       " 1065.5\r\n17:45:30\r\n",
       " 495",
       "",
       {"write 1 0 6", "sync 1", "truncate 1 6", "sync 1", "truncate 1 0", "close 1"},
       1},
      {"Append over zeros a crash left, the sync after the cut",
       FileMode::Append,
       log + std::string(60, '\0'),
       line,
       log,
       {"write 1 56 53", "sync 1", "truncate 1 109", "sync 1", "truncate 1 56", "close 1"},
       1},
      {"Write with nothing written, over a record",
       FileMode::Write,
       " 495\r\n08:15:00\r\n",
       "",
       "",
       {"truncate 1 0", "sync 1", "close 1"}},
  };
  for (const auto& row : transfer_rows()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(static_cast<int>(row.kind)));
      fake.files.clear();
      if (c.before) fake.put("F.DAT", *c.before);
      channels.open_file(Text("f.dat"), 1, c.mode);
      if (!c.line.empty()) channels.write_line(1, Text(c.line));
      fake.fail(Op::sync, row.kind, "", c.skip);
      fake.calls.clear();
      EXPECT_EQ(error_of([&] { channels.close_file(1); }), row.code);
      EXPECT_EQ(fake.calls, c.calls);
      EXPECT_EQ(fake.bytes("F.DAT"), c.after);
      expect_nothing_open();
    }
  }
}

// A Read channel wrote nothing and syncs nothing; so does the record read at a sign-out.
TEST_F(FileChannelFailuresTest, AReadChannelSyncsNothing) {
  fake.put("F.DAT", " 495\r\n08:15:00\r\n");
  // A sync anywhere in the close would meet this device_error, so the result 0 shows that none is
  // made.
  fake.faults.push_back({Op::sync, FailureKind::device_error, "", false});
  channels.open_file(Text("f.dat"), 1, FileMode::Read);
  EXPECT_EQ(channels.read_field(1).bytes(), "495");
  EXPECT_EQ(error_of([&] { channels.close_file(1); }), 0);
  expect_nothing_open();
}

TEST_F(FileChannelFailuresTest, ReadFailureLeavesTheChannelOpen) {
  for (const auto& row : transfer_rows()) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    fake.put("F.DAT", " 495\r\n08:15:00\r\n");
    channels.open_file(Text("f.dat"), 1, FileMode::Read);
    // Set after the open, so that the fault meets the fetch for the first field. The channel then
    // stays open until close_all_files frees it.
    fake.fail(Op::read, row.kind);
    EXPECT_EQ(error_of([&] { channels.read_field(1); }), row.code);
    EXPECT_EQ(fake.open_handles(), 1u);
    channels.close_all_files();
    expect_nothing_open();
  }
}

// A close that fails after the sync has put the output on the disk can lose nothing, and the run
// goes on as if it had worked. Without a sync (a Read channel, or a file system that cannot
// sync) the close's failure is the run's.
TEST_F(FileChannelFailuresTest, CloseFailureFreesTheNumber) {
  for (const auto& row : transfer_rows()) {
    for (const FileMode mode : modes) {
      for (const bool synced : {true, false}) {
        SCOPED_TRACE(std::string(mode_name(mode)) + (synced ? " synced" : " cannot sync") +
                     " kind " + std::to_string(static_cast<int>(row.kind)));
        fake.put("F.DAT", "a\r\n");
        channels.open_file(Text("f.dat"), 1, mode);
        if (mode != FileMode::Read) channels.write_line(1, Text("b"));
        if (!synced) fake.faults.push_back({Op::sync, FailureKind::cannot_sync, "", false});
        fake.fail(Op::close, row.kind);
        // Only a Write or Append channel whose sync worked has its output secured; then the
        // failing close gives 0. In the other cases the code of the close comes out.
        const bool durable = mode != FileMode::Read && synced;
        EXPECT_EQ(error_of([&] { channels.close_file(1); }), durable ? 0 : row.code);
        EXPECT_EQ(fake.bytes("F.DAT"), mode == FileMode::Read    ? "a\r\n"
                                       : mode == FileMode::Write ? "b\r\n"
                                                                 : "a\r\nb\r\n");
        expect_nothing_open();
      }
    }
  }
}

// A file system that cannot sync is used as it is: every step of the close is made as it would
// be after a sync that worked.
TEST_F(FileChannelFailuresTest, AFileSystemThatCannotSyncIsUsedAsItIs) {
  struct Case {
    const char* what;
    FileMode mode;
    std::string before;
    std::string after;
    Calls calls;  // from the close on
  };
  // A refused sync counts as done. The 5 bytes of the new record are followed by a cut from 19 to
  // 5 and a second sync, although the first was refused; no undo runs and no step is left out.
  const std::vector<Case> cases = {
      {"Write over a longer record",
       FileMode::Write,
       " 1065.5\r\n17:45:30\r\n",
       "new\r\n",
       {"write 1 0 5", "sync 1", "truncate 1 5", "sync 1", "close 1"}},
      {"Append",
       FileMode::Append,
       "old\r\n",
       "old\r\nnew\r\n",
       {"write 1 5 5", "sync 1", "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    fake.put("F.DAT", c.before);
    fake.faults.push_back({Op::sync, FailureKind::cannot_sync, "", false});
    channels.open_file(Text("f.dat"), 1, c.mode);
    channels.write_line(1, Text("new"));
    fake.calls.clear();
    EXPECT_EQ(error_of([&] { channels.close_file(1); }), 0);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.bytes("F.DAT"), c.after);
    expect_nothing_open();
  }
}

// Two failures in one close: the sync, then the write that puts the end mark back. The cut
// comes first, so the log ends with its last whole line and no mark, which reads the same; the
// bytes that followed the mark are lost then.
TEST_F(FileChannelFailuresTest, UndoFailingTooLeavesWholeLines) {
  for (const std::string ending : {"\x1A", "\x1Ajunk"}) {
    for (const auto& row : transfer_rows()) {
      SCOPED_TRACE(ending + " kind " + std::to_string(static_cast<int>(row.kind)));
      fake.files.clear();
      fake.put("F.DAT", log + ending);
      channels.open_file(Text("f.dat"), 1, FileMode::Append);
      channels.write_line(1, Text(line));
      fake.fail(Op::sync, FailureKind::device_error);
      fake.fail(Op::write, row.kind, "", 1);
      fake.calls.clear();
      EXPECT_EQ(error_of([&] { channels.close_file(1); }), error_code::device_io_error);
      EXPECT_EQ(fake.calls, (Calls{"write 1 56 53", "sync 1", "truncate 1 56",
                                   "write 1 56 " + std::to_string(ending.size()), "close 1"}));
      EXPECT_EQ(fake.bytes("F.DAT"), log);
      expect_nothing_open();
    }
  }
}

// A second failure while the output is taken back: the cut back fails. Nothing more is written
// then, so no end mark goes over the first byte of the output that is still there: the file
// keeps what it holds, the new line whole after a failed sync, and the error raised is the
// first one.
TEST_F(FileChannelFailuresTest, UndoWhoseCutFailsWritesNothingMore) {
  struct Case {
    const char* what;
    FileMode mode;
    std::string before;
    Op first;  // the failure that starts the undo
    std::string after;
    Calls calls;  // from the close on
  };
  const std::vector<Case> cases = {
      {"Append over a last byte 26, the sync failing",
       FileMode::Append,
       log + "\x1A",
       Op::sync,
       log + line + "\r\n",
       {"write 1 56 53", "sync 1", "truncate 1 56", "close 1"}},
      {"Append after the last byte, the sync failing",
       FileMode::Append,
       log,
       Op::sync,
       log + line + "\r\n",
       {"write 1 56 53", "sync 1", "truncate 1 56", "close 1"}},
      {"Append over a 26, the write taking part of the line",
       FileMode::Append,
       log + "\x1A",
       Op::write,
       log + line.substr(0, 20),
       {"write 1 56 53", "truncate 1 56", "close 1"}},
      // The cut of the old record's rest fails, and so does the cut back to nothing: the new
      // record stands before the rest of the old, which reads as the new record.
      {"Write over a longer record, the cut failing",
       FileMode::Write,
       " 1065.5\r\n17:45:30\r\n",
       Op::truncate,
       " 495\r\n08:15:00\r\n0\r\n",
       {"write 1 0 16", "sync 1", "truncate 1 16", "truncate 1 0", "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    fake.put("F.DAT", c.before);
    channels.open_file(Text("f.dat"), 1, c.mode);
    if (c.mode == FileMode::Append) {
      channels.write_line(1, Text(line));
    } else {
      channels.write_line(1, Text(" 495"));
      channels.write_line(1, Text("08:15:00"));
    }
    fake.fail(c.first, FailureKind::device_error, "", 0, 20);
    fake.faults.push_back({Op::truncate, FailureKind::device_error, "", false});
    fake.calls.clear();
    EXPECT_EQ(error_of([&] { channels.close_file(1); }), error_code::device_io_error);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.bytes("F.DAT"), c.after);
    expect_nothing_open();
  }
}

// At the end of a run each failing channel is reported and the closing goes on with the rest.
TEST_F(FileChannelFailuresTest, CloseAllFilesGoesOnAfterAFailingChannel) {
  channels.open_file(Text("a.dat"), 1, FileMode::Write);
  channels.open_file(Text("b.dat"), 2, FileMode::Write);
  channels.open_file(Text("c.dat"), 3, FileMode::Write);
  for (int n = 1; n <= 3; ++n) channels.write_line(n, Text("x"));
  fake.fail(Op::write, FailureKind::disk_full, "A.DAT");
  fake.fail(Op::write, FailureKind::device_error, "C.DAT");
  std::vector<int> codes;
  // Each call reports one failing channel by an error, having freed it, so calling again goes on
  // with the rest until 0 says that nothing is left. The codes must come in channel order: 1 gives
  // disk_full, 3 gives device_io_error, and 2 is written normally.
  for (;;) {
    const int code = error_of([&] { channels.close_all_files(); });
    if (code == 0) break;
    codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<int>{error_code::disk_full, error_code::device_io_error}));
  EXPECT_EQ(fake.bytes("B.DAT"), "x\r\n");
  EXPECT_EQ(fake.open_handles(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Torn writes are taken back: the file is as it was before the channel's output began.

TEST_F(FileChannelFailuresTest, TornWriteTable) {
  const std::string record = " 495\r\n08:15:00\r\n";
  struct Case {
    const char* what;
    FileMode mode;
    std::string before;
    std::string line;
    std::size_t room;   // bytes the disk takes beyond what is in use
    std::string after;  // the file after the failure
    Calls calls;        // from the line on
  };
  const std::vector<Case> cases = {
      {"Append after the last byte",
       FileMode::Append,
       log,
       line,
       20,
       log,
       {"write 1 56 53", "truncate 1 56", "close 1"}},
      {"Append over a last byte 26",
       FileMode::Append,
       log + "\x1A",
       line,
       20,
       log + "\x1A",
       {"write 1 56 53", "truncate 1 56", "write 1 56 1", "close 1"}},
      {"Append over a 26 with bytes after it",
       FileMode::Append,
       log + "\x1A"
             "junk",
       line,
       20,
       log + "\x1A"
             "junk",
       {"write 1 56 53", "truncate 1 56", "write 1 56 5", "close 1"}},
      {"Append to a missing log",
       FileMode::Append,
       "",
       line,
       20,
       "",
       {"write 1 0 53", "truncate 1 0", "close 1"}},
      {"Write over a shorter record",
       FileMode::Write,
       " 1\r\n",
       record.substr(0, 4),
       2,
       "",
       {"write 1 0 6", "truncate 1 0", "close 1"}},
      {"Write of a new record",
       FileMode::Write,
       "",
       record.substr(0, 4),
       5,
       "",
       {"write 1 0 6", "truncate 1 0", "close 1"}},
      {"Append of a long line over a last byte 26, torn in its second piece",
       FileMode::Append,
       "old\r\n\x1A",
       std::string(1500, 'z'),
       694,
       "old\r\n\x1A",
       {"truncate 1 1507", "write 1 5 512", "write 1 517 512", "truncate 1 5", "write 1 5 1",
        "close 1"}},
      {"Append of a long line, torn in its third piece",
       FileMode::Append,
       log,
       std::string(1400, 'y'),
       1100,
       log,
       {"truncate 1 1458", "write 1 56 512", "write 1 568 512", "write 1 1080 378", "truncate 1 56",
        "close 1"}},
      // The disk is full just where the third piece starts: that write takes nothing, but the
      // two pieces before it are in the file.
      {"Append of a long line, its third piece taken not at all",
       FileMode::Append,
       log,
       std::string(1400, 'y'),
       1024,
       log,
       {"truncate 1 1458", "write 1 56 512", "write 1 568 512", "write 1 1080 378", "truncate 1 56",
        "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    if (!c.before.empty()) fake.put("F.DAT", c.before);
    channels.open_file(Text("f.dat"), 1, c.mode);
    fake.capacity = fake.used() + c.room;
    if (c.mode == FileMode::Write) fake.capacity = c.room;
    fake.calls.clear();
    int code = error_of([&] { channels.write_line(1, Text(c.line)); });
    if (code == 0) code = error_of([&] { channels.close_file(1); });
    EXPECT_EQ(code, error_code::disk_full);
    EXPECT_EQ(fake.bytes("F.DAT"), c.after);
    EXPECT_EQ(fake.calls, c.calls);
    fake.capacity.reset();
    expect_nothing_open();
  }
}

TEST_F(FileChannelFailuresTest, FailedWriteThatTookBytesIsTakenBackToo) {
  const std::string before =
      "old\r\n\x1A"
      "tail";
  for (const FailureKind kind : {FailureKind::device_error, FailureKind::none}) {
    SCOPED_TRACE(static_cast<int>(kind));
    fake.put("F.DAT", before);
    channels.open_file(Text("f.dat"), 1, FileMode::Append);
    channels.write_line(1, Text("new line"));
    fake.fail(Op::write, kind, "", 0, 4);
    EXPECT_EQ(error_of([&] { channels.close_file(1); }),
              kind == FailureKind::none ? error_code::disk_full : error_code::device_io_error);
    EXPECT_EQ(fake.bytes("F.DAT"), before);
    expect_nothing_open();
  }
}

TEST_F(FileChannelFailuresTest, WriteFailingWithNothingTakenNeedsNoMending) {
  fake.put("F.DAT", "old\r\n");
  channels.open_file(Text("f.dat"), 1, FileMode::Append);
  channels.write_line(1, Text("x"));
  fake.fail(Op::write, FailureKind::disk_full);
  fake.calls.clear();
  EXPECT_EQ(error_of([&] { channels.close_file(1); }), error_code::disk_full);
  // The file was not changed, so it is neither cut nor rewritten, and there is no sync, as nothing
  // of the channel's output reached it.
  EXPECT_EQ(fake.calls, (Calls{"write 1 5 3", "close 1"}));
  EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
}

}  // namespace
}  // namespace vornik
