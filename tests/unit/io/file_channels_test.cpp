// The rules of the file channels on the in-memory double: reading ahead, lines, appending, modes
// and channel checks. The fields themselves are field_reader_test.cpp's.
#include "io/file_channels.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <functional>
#include <string>
#include <vector>

#include "channel_input.hpp"
#include "error/run_time_error.hpp"
#include "support/fake_files.hpp"
#include "support/fake_system.hpp"

namespace vornik {
namespace {

using namespace std::string_literals;
using testing::FakeFiles;
using Calls = std::vector<std::string>;

using testing::error_of;

// The read-ahead's size is the program's, so that the call logs follow it when it changes.
constexpr std::size_t ahead = ChannelInput::read_ahead;

std::string read_call(std::size_t pos, std::size_t count) {
  return "read 1 " + std::to_string(pos) + " " + std::to_string(count);
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

class FileChannelsTest : public ::testing::Test {
 protected:
  // The fields of a file read one after another, and the code of the read after the last one.
  std::pair<std::vector<std::string>, int> fields_of(const std::string& content,
                                                     std::size_t count) {
    fake.put("F.DAT", content);
    channels.open_file(Text("f.dat"), 1, FileMode::Read);
    std::vector<std::string> fields;
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      fields.emplace_back(channels.read_field(1).bytes());
    }
    const int after = error_of([&] { channels.read_field(1); });
    channels.close_file(1);
    return {fields, after};
  }

  std::string written(FileMode mode, const std::vector<std::string>& lines) {
    channels.open_file(Text("f.dat"), 1, mode);
    for (const auto& line : lines) channels.write_line(1, Text(line));
    channels.close_file(1);
    return fake.bytes("F.DAT");
  }

  FakeFiles fake;
  testing::FakeSystem system;
  FileChannels channels{fake, system};
};

// ---------------------------------------------------------------------------------------------
// Reading fields.

// The read-ahead splits the file: a field and a line end go on across the split.
TEST_F(FileChannelsTest, FieldsGoOnAcrossTheReadAhead) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> fields;
    Calls calls;
  };
  const std::string short_of_ahead(ahead - 1, 'a');
  const std::string past_ahead(ahead + 808, 'x');
  const std::vector<Case> cases = {
      {"CR LF split by the read-ahead",
       short_of_ahead + "\r\nb",
       {short_of_ahead, "b"},
       {"open F.DAT read", read_call(0, ahead), read_call(ahead, 2), "close 1"}},
      {"field across the read-ahead",
       past_ahead + "\r\nyz",
       {past_ahead, "yz"},
       {"open F.DAT read", read_call(0, ahead), read_call(ahead, 812), "close 1"}},
      // A file of zeros only is what a crash leaves of a new record: it reads as an empty file.
      {"zeros only", std::string(16, '\0'), {}, {"open F.DAT read", read_call(0, 16), "close 1"}},
      {"zeros only, past the read-ahead",
       std::string(ahead + 100, '\0'),
       {},
       {"open F.DAT read", read_call(0, ahead), read_call(ahead, 100), "close 1"}},
      // Zeros before other bytes are dropped as any zero is, however many chunks they fill.
      {"zeros past the read-ahead, then fields",
       std::string(ahead + 3, '\0') + "495\r\nx",
       {"495", "x"},
       {"open F.DAT read", read_call(0, ahead), read_call(ahead, 9), "close 1"}},
      {"a quote after zeros opens no quoted field",
       std::string(ahead, '\0') + "\"a,b\",c",
       {"a", "b\"", "c"},
       {"open F.DAT read", read_call(0, ahead), read_call(ahead, 7), "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.calls.clear();
    const auto [fields, after] = fields_of(c.content, c.fields.size());
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(after, error_code::input_past_end_of_file);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

TEST_F(FileChannelsTest, EndOnceMetIsMetAgain) {
  fake.put("F.DAT", "a");
  channels.open_file(Text("f.dat"), 1, FileMode::Read);
  EXPECT_EQ(channels.read_field(1).bytes(), "a");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(error_of([&] { channels.read_field(1); }), error_code::input_past_end_of_file);
  }
}

TEST_F(FileChannelsTest, OverlongFirstLineFailsAsSoonAsItPassesTheBound) {
  fake.put("F.DAT", std::string(100'000'000, 'x'));  // NOLINT(bugprone-string-constructor): meant
  channels.open_file(Text("f.dat"), 1, FileMode::Read);
  fake.calls.clear();
  EXPECT_EQ(error_of([&] { channels.read_field(1); }), error_code::illegal_function_call);
  // The read that brings the byte past the text limit is the last: nothing further is fetched.
  const std::size_t reads = (Text::max_length + 1 + ahead - 1) / ahead;
  EXPECT_EQ(fake.calls.size(), reads);
  EXPECT_EQ(fake.calls.back(), read_call((reads - 1) * ahead, ahead));
}

TEST_F(FileChannelsTest, ReadAheadStopsAtTheLengthKnownAtOpening) {
  const std::size_t length = ahead + 1808;
  fake.put("F.DAT", std::string(length, 'x'));
  channels.open_file(Text("f.dat"), 1, FileMode::Read);
  EXPECT_EQ(channels.read_field(1).length(), length);
  EXPECT_EQ(error_of([&] { channels.read_field(1); }), error_code::input_past_end_of_file);
  channels.close_file(1);
  EXPECT_EQ(fake.calls,
            (Calls{"open F.DAT read", read_call(0, ahead), read_call(ahead, 1808), "close 1"}));
}

TEST_F(FileChannelsTest, ReadingTheRecordTakesOneRead) {
  fake.put("VORNIKIN.DAT", " 495\r\n08:15:00\r\n");
  channels.open_file(Text("vornikin.dat"), 1, FileMode::Read);
  EXPECT_EQ(channels.read_field(1).bytes(), "495");
  EXPECT_EQ(channels.read_field(1).bytes(), "08:15:00");
  channels.close_file(1);
  EXPECT_EQ(fake.calls, (Calls{"open VORNIKIN.DAT read", "read 1 0 16", "close 1"}));
  EXPECT_EQ(fake.bytes("VORNIKIN.DAT"), " 495\r\n08:15:00\r\n");
}

TEST_F(FileChannelsTest, EmptyFileIsNotReadAtAll) {
  fake.put("F.DAT", "");
  channels.open_file(Text("f.dat"), 1, FileMode::Read);
  EXPECT_EQ(error_of([&] { channels.read_field(1); }), error_code::input_past_end_of_file);
  channels.close_file(1);
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT read", "close 1"}));
}

TEST_F(FileChannelsTest, ReadOfMissingFileCreatesNothing) {
  EXPECT_EQ(error_of([&] { channels.open_file(Text("f.dat"), 1, FileMode::Read); }),
            error_code::file_not_found);
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT read", "list", "name F.DAT"}));
  EXPECT_FALSE(fake.exists("F.DAT"));
}

// ---------------------------------------------------------------------------------------------
// Writing lines.

TEST_F(FileChannelsTest, TwoLinesOnANewFile) {
  EXPECT_EQ(written(FileMode::Write, {"A", "B"}), bytes({65, 13, 10, 66, 13, 10}));
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT write", "list", "create F.DAT write", "write 1 0 6",
                               "sync 1", "close 1"}));
}

TEST_F(FileChannelsTest, SignInRecordIsOneWrite) {
  channels.open_file(Text("vornikin.dat"), 1, FileMode::Write);
  channels.write_line(1, Text(" 495"));
  channels.write_line(1, Text("08:15:00"));
  channels.close_file(1);
  EXPECT_EQ(fake.bytes("VORNIKIN.DAT"), bytes({0x20, 0x34, 0x39, 0x35, 0x0D, 0x0A, 0x30, 0x38, 0x3A,
                                               0x31, 0x35, 0x3A, 0x30, 0x30, 0x0D, 0x0A}));
  // Both lines reach the file in one transfer, at the close.
  EXPECT_EQ(fake.calls, (Calls{"open VORNIKIN.DAT write", "list", "create VORNIKIN.DAT write",
                               "write 1 0 16", "sync 1", "close 1"}));
}

TEST_F(FileChannelsTest, WriteLeavesOldContentUntilOutputIsHandedOver) {
  fake.put("F.DAT", "old content, longer than the new\r\n");
  channels.open_file(Text("f.dat"), 1, FileMode::Write);
  channels.write_line(1, Text("new"));
  EXPECT_EQ(fake.bytes("F.DAT"), "old content, longer than the new\r\n");
  channels.close_file(1);
  EXPECT_EQ(fake.bytes("F.DAT"), "new\r\n");
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT write", "write 1 0 5", "sync 1", "truncate 1 5",
                               "sync 1", "close 1"}));
}

// The new output goes over the old, so rewriting a record on a full disk needs no new room.
TEST_F(FileChannelsTest, WriteOverAnOldRecordNeedsNoRoom) {
  fake.put("F.DAT", " 510.3333\r\n08:30:20\r\n");
  fake.capacity = fake.used();
  EXPECT_EQ(written(FileMode::Write, {" 495", "08:15:00"}), " 495\r\n08:15:00\r\n");
}

TEST_F(FileChannelsTest, WriteClosedWithNothingWrittenLeavesTheFileEmpty) {
  fake.put("F.DAT", "old\r\n");
  EXPECT_EQ(written(FileMode::Write, {}), "");
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT write", "truncate 1 0", "sync 1", "close 1"}));
}

TEST_F(FileChannelsTest, WriteOnAnEmptyFileNeedsNoCut) {
  fake.put("F.DAT", "");
  EXPECT_EQ(written(FileMode::Write, {"x"}), "x\r\n");
  EXPECT_EQ(fake.calls, (Calls{"open F.DAT write", "write 1 0 3", "sync 1", "close 1"}));
}

TEST_F(FileChannelsTest, PendingOutputIsHandedOverWhenAFurtherByteFindsItFull) {
  struct Case {
    std::size_t length;
    Calls while_writing;  // the calls that write_line makes
    Calls at_close;
  };
  const std::vector<Case> cases = {
      {509, {}, {"write 1 0 511", "sync 1", "close 1"}},
      {510, {}, {"write 1 0 512", "sync 1", "close 1"}},
      {511, {"write 1 0 512"}, {"write 1 512 1", "sync 1", "close 1"}},
      {512, {"write 1 0 512"}, {"write 1 512 2", "sync 1", "close 1"}},
      {2000,
       {"write 1 0 512", "write 1 512 512", "write 1 1024 512"},
       {"write 1 1536 466", "sync 1", "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    fake.put("F.DAT", "old\r\n");
    channels.open_file(Text("f.dat"), 1, FileMode::Write);
    fake.calls.clear();
    const std::string line(c.length, 'L');
    channels.write_line(1, Text(line));
    EXPECT_EQ(fake.calls, c.while_writing);
    if (c.while_writing.empty()) {
      EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
    }
    fake.calls.clear();
    channels.close_file(1);
    EXPECT_EQ(fake.calls, c.at_close);
    EXPECT_EQ(fake.bytes("F.DAT"), line + "\r\n");
  }
}

// A line that goes to a log in more than one piece: the log is first made as long as the line
// will make it, so that a run killed between two pieces leaves the part it wrote followed by
// zeros, which the next run takes back. A line that is one piece, or that goes over zeros that
// reach as far, needs no room of its own.
TEST_F(FileChannelsTest, AnAppendedLineOfSeveralPiecesHasItsRoomMadeFirst) {
  struct Case {
    const char* what;
    std::string before;
    std::size_t length;
    Calls while_writing;
  };
  const std::string log = "old\r\n";
  const std::vector<Case> cases = {
      {"one piece", log, 510, {}},
      {"two pieces", log, 511, {"truncate 1 518", "write 1 5 512"}},
      {"five pieces",
       log,
       2100,
       {"truncate 1 2107", "write 1 5 512", "write 1 517 512", "write 1 1029 512",
        "write 1 1541 512"}},
      {"over zeros that reach as far", log + std::string(600, '\0'), 511, {"write 1 5 512"}},
      {"over zeros that reach less far",
       log + std::string(300, '\0'),
       511,
       {"truncate 1 518", "write 1 5 512"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.put("F.DAT", c.before);
    channels.open_file(Text("f.dat"), 1, FileMode::Append);
    fake.calls.clear();
    const std::string line(c.length, 'L');
    channels.write_line(1, Text(line));
    EXPECT_EQ(fake.calls, c.while_writing);
    channels.close_file(1);
    EXPECT_EQ(fake.bytes("F.DAT"), log + line + "\r\n");
  }
}

TEST_F(FileChannelsTest, ManyLinesFlowThroughInPieces) {
  std::string expected;
  channels.open_file(Text("f.dat"), 1, FileMode::Write);
  for (int i = 0; i < 300; ++i) {
    const std::string line = std::to_string(i * 7919);
    channels.write_line(1, Text(line));
    expected += line + "\r\n";
  }
  channels.close_file(1);
  EXPECT_EQ(fake.bytes("F.DAT"), expected);
}

TEST_F(FileChannelsTest, EveryByteIsWrittenUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(written(FileMode::Write, {all}), all + "\r\n");
}

// ---------------------------------------------------------------------------------------------
// Appending.

TEST_F(FileChannelsTest, AppendStartTable) {
  struct Case {
    const char* what;
    std::string before;  // empty with missing: no file
    bool missing;
    std::string after;  // after appending the line "new"
    Calls calls;
  };
  const std::string l290(290, 'l');
  const std::string with26at10 = "abcdefghi\x1A" + l290;  // 300 bytes, tenth byte 26
  const std::string l71(71, 'l'), l72(72, 'l'), l127(127, 'l'), l199(199, 'l');
  // The longest line, and the bytes read at the end of a log: that line and 128 bytes before it.
  const std::size_t longest = Text::max_length + 2;
  const std::size_t window = longest + 128;
  const std::string longest_zeros(longest, '\0');
  const std::string l1100(1100, 'l');
  std::string long_log;
  while (long_log.size() < 3000)
    long_log += "In > 08:00:00  Out > 09:00:00  Elapsed (min.) >  60\r\n";
  const std::vector<Case> cases = {
      {"missing file",
       "",
       true,
       "new\r\n",
       {"open F.DAT read_write", "list", "create F.DAT read_write", "write 1 0 5", "sync 1",
        "close 1"}},
      {"empty file",
       "",
       false,
       "new\r\n",
       {"open F.DAT read_write", "write 1 0 5", "sync 1", "close 1"}},
      {"after the last byte",
       "old\r\n",
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 5", "write 1 5 5", "sync 1", "close 1"}},
      {"over a last byte 26",
       "old\r\n\x1A",
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 6", "write 1 5 5", "sync 1", "close 1"}},
      {"26 too far from the end",
       with26at10,
       false,
       with26at10 + "new\r\n",
       {"open F.DAT read_write", "read 1 0 300", "write 1 300 5", "sync 1", "close 1"}},
      {"26 at 200 bytes from the end, no zeros",
       "old\r\n\x1A" + l199,
       false,
       "old\r\n\x1A" + l199 + "new\r\n",
       {"open F.DAT read_write", "read 1 0 205", "write 1 205 5", "sync 1", "close 1"}},
      {"26 exactly 128 from the end",
       l72 + "\x1A" + l127,
       false,
       l72 + "new\r\n" + l127.substr(4),
       {"open F.DAT read_write", "read 1 0 200", "write 1 72 5", "sync 1", "close 1"}},
      {"26 one byte further",
       l71 + "\x1A" + l127 + "l",
       false,
       l71 + "\x1A" + l127 + "lnew\r\n",
       {"open F.DAT read_write", "read 1 0 200", "write 1 200 5", "sync 1", "close 1"}},
      {"the first of two",
       "ab\x1A"
       "cd\x1A"
       "efghij",
       false,
       "abnew\r\n"
       "fghij",
       {"open F.DAT read_write", "read 1 0 12", "write 1 2 5", "sync 1", "close 1"}},
      {"bytes beyond the new output remain",
       "abc\x1A"
       "xyzuvwq",
       false,
       "abcnew\r\nvwq",
       {"open F.DAT read_write", "read 1 0 11", "write 1 3 5", "sync 1", "close 1"}},
      // Zeros that run to the end are what a crash leaves; they count as the end mark does, and
      // those the new output falls short of are cut off after it has been synced.
      {"over zeros as long as the line",
       "old\r\n" + std::string(5, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 10", "write 1 5 5", "sync 1", "close 1"}},
      {"over zeros longer than the line",
       "old\r\n" + std::string(56, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 61", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      {"over zeros shorter than the line",
       "old\r\n" + std::string(2, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 7", "write 1 5 5", "sync 1", "close 1"}},
      {"over a 26 with zeros after it",
       "old\r\n\x1A" + std::string(7, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 13", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      // All of them: a crash leaves as many as the line that the killed run was writing, and a
      // line may be as long as a text and its line end.
      {"over zeros that begin before the last 128 bytes",
       "old\r\n" + std::string(4096, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 3077 1024", "read 1 0 4101", "write 1 5 5", "sync 1",
        "truncate 1 10", "sync 1", "close 1"}},
      {"over zeros as long as the longest line",
       l199 + "\r\n" + longest_zeros,
       false,
       l199 + "\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 31946 1024", "read 1 73 " + std::to_string(window),
        "write 1 201 5", "sync 1", "truncate 1 206", "sync 1", "close 1"}},
      {"zeros longer than the longest line are not a crash's",
       l199 + "\r\n" + longest_zeros + std::string(1, '\0'),
       false,
       l199 + "\r\n" + longest_zeros + std::string(1, '\0') + "new\r\n",
       {"open F.DAT read_write", "read 1 31947 1024", "read 1 74 " + std::to_string(window),
        "write 1 " + std::to_string(201 + longest + 1) + " 5", "sync 1", "close 1"}},
      // A first read of the last 1024 bytes settles it when they hold the last line whole and
      // the 128 bytes before it; else a second read covers the longest line and those bytes.
      {"a long log of short lines",
       l199 + "\r\n" + std::string(40, '\0') + long_log,
       false,
       l199 + "\r\n" + std::string(40, '\0') + long_log + "new\r\n",
       {"open F.DAT read_write", "read 1 " + std::to_string(241 + long_log.size() - 1024) + " 1024",
        "write 1 " + std::to_string(241 + long_log.size()) + " 5", "sync 1", "close 1"}},
      {"a last line longer than the first read",
       "old\r\n" + l1100 + "\r\n",
       false,
       "old\r\n" + l1100 + "\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 83 1024", "read 1 0 1107", "write 1 1107 5", "sync 1",
        "close 1"}},
      {"a torn line that leaves less than 128 bytes before it in the first read",
       "old\r\n\x1A" + l199.substr(0, 100) + "\r\nIn > 08" + std::string(950, '\0'),
       false,
       "old\r\nnew\r\n" + l199.substr(0, 96) + "\r\n",
       {"open F.DAT read_write", "read 1 41 1024", "read 1 0 1065", "write 1 5 5", "sync 1",
        "truncate 1 108", "sync 1", "close 1"}},
      {"a log of zeros only",
       std::string(129, '\0'),
       false,
       "new\r\n",
       {"open F.DAT read_write", "read 1 0 129", "write 1 0 5", "sync 1", "truncate 1 5", "sync 1",
        "close 1"}},
      // The mark is looked for in the 128 bytes before the zeros, not before the end.
      {"a 26 within 128 bytes before zeros, further from the end",
       "old\r\n\x1A" + l71 + std::string(100, '\0'),
       false,
       "old\r\nnew\r\n" + l71.substr(4),
       {"open F.DAT read_write", "read 1 0 177", "write 1 5 5", "sync 1", "truncate 1 77", "sync 1",
        "close 1"}},
      {"a 26 more than 128 bytes before zeros",
       "old\r\n\x1A" + l127 + "l" + std::string(100, '\0'),
       false,
       "old\r\n\x1A" + l127 + "lnew\r\n",
       {"open F.DAT read_write", "read 1 0 234", "write 1 134 5", "sync 1", "truncate 1 139",
        "sync 1", "close 1"}},
      // The start of a report line before the zeros is what the killed run wrote of its line: it
      // goes with them, when it stands at the start of a line.
      {"a torn line with its zeros",
       "old\r\nIn > 08:15:00  Out > 17:45:30  Elapsed (min." + std::string(12, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 61", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      {"a torn line of one byte",
       "old\r\nI" + std::string(3, '\0'),
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 9", "write 1 5 5", "sync 1", "close 1"}},
      {"a torn line at the file's start",
       "In >" + std::string(30, '\0'),
       false,
       "new\r\n",
       {"open F.DAT read_write", "read 1 0 34", "write 1 0 5", "sync 1", "truncate 1 5", "sync 1",
        "close 1"}},
      {"a line that begins as no report line does is not torn",
       "old\r\nIn >x" + std::string(3, '\0'),
       false,
       "old\r\nIn >xnew\r\n",
       {"open F.DAT read_write", "read 1 0 13", "write 1 10 5", "sync 1", "close 1"}},
      {"a report line's start that does not start a line stays",
       "old\r\nxIn > 0" + std::string(3, '\0'),
       false,
       "old\r\nxIn > 0new\r\n",
       {"open F.DAT read_write", "read 1 0 15", "write 1 12 5", "sync 1", "close 1"}},
      {"a last line without its line end and without zeros stays",
       "old\r\nIn > 08:15",
       false,
       "old\r\nIn > 08:15new\r\n",
       {"open F.DAT read_write", "read 1 0 15", "write 1 15 5", "sync 1", "close 1"}},
      // A line whose last piece landed and an earlier one did not: zeros, then the line's end.
      {"zeros, then the end of the line",
       "old\r\n" + std::string(44, '\0') + ") >  570.5\r\n",
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 61", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      {"a line's start, zeros, then its end",
       "old\r\nIn > 08" + std::string(30, '\0') + ") >  570.5\r\n",
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 54", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      {"a 26, zeros, then the end of the line",
       "old\r\n\x1A" + std::string(43, '\0') + ") >  570.5\r\n",
       false,
       "old\r\nnew\r\n",
       {"open F.DAT read_write", "read 1 0 61", "write 1 5 5", "sync 1", "truncate 1 10", "sync 1",
        "close 1"}},
      {"zeros followed by other bytes stay",
       std::string("old\0\0x", 6),
       false,
       std::string("old\0\0xnew\r\n", 11),
       {"open F.DAT read_write", "read 1 0 6", "write 1 6 5", "sync 1", "close 1"}},
      {"zeros in a line before the last stay",
       std::string("a\0b\r\nold\r\n", 10),
       false,
       std::string("a\0b\r\nold\r\nnew\r\n", 15),
       {"open F.DAT read_write", "read 1 0 10", "write 1 10 5", "sync 1", "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.files.clear();
    fake.calls.clear();
    if (!c.missing) fake.put("F.DAT", c.before);
    EXPECT_EQ(written(FileMode::Append, {"new"}), c.after);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

// ---------------------------------------------------------------------------------------------
// Channel checks and names.

TEST_F(FileChannelsTest, ChannelCheckTable) {
  fake.put("R.DAT", "r\r\n");
  channels.open_file(Text("r.dat"), 1, FileMode::Read);
  channels.open_file(Text("w.dat"), 2, FileMode::Write);
  channels.open_file(Text("a.dat"), 3, FileMode::Append);
  struct Case {
    const char* what;
    std::function<void()> step;
    int code;
    Calls calls = {};  // what the platform is asked, by a step past every check
  };
  const std::vector<Case> cases = {
      {"open number 0", [&] { channels.open_file(Text("x.dat"), 0, FileMode::Write); },
       error_code::bad_file_name_or_number},
      {"open number 256", [&] { channels.open_file(Text("x.dat"), 256, FileMode::Write); },
       error_code::bad_file_name_or_number},
      {"open number -1", [&] { channels.open_file(Text("x.dat"), -1, FileMode::Read); },
       error_code::bad_file_name_or_number},
      {"open an open number", [&] { channels.open_file(Text("x.dat"), 1, FileMode::Write); },
       error_code::file_already_open},
      {"open with an empty name", [&] { channels.open_file(Text(), 4, FileMode::Write); },
       error_code::bad_file_name_or_number},
      // A name stands for its file in any case: every name is taken in the current directory.
      {"write a name open for reading",
       [&] { channels.open_file(Text("R.dat"), 4, FileMode::Write); },
       error_code::file_already_open},
      {"append a name open for writing",
       [&] { channels.open_file(Text("W.DAT"), 4, FileMode::Append); },
       error_code::file_already_open},
      {"write a name open for appending",
       [&] { channels.open_file(Text("a.Dat"), 255, FileMode::Write); },
       error_code::file_already_open},
      {"write and read number 255, the highest",
       [&] {
         channels.open_file(Text("top.dat"), 255, FileMode::Write);
         channels.write_line(255, Text("top"));
         channels.close_file(255);
         channels.open_file(Text("top.dat"), 255, FileMode::Read);
         EXPECT_EQ(channels.read_field(255).bytes(), "top");
         channels.close_file(255);
       },
       0,
       {"open TOP.DAT write", "list", "create TOP.DAT write", "write 4 0 5", "sync 4", "close 4",
        "open TOP.DAT read", "read 4 0 5", "close 4"}},
      {"write_line on 0", [&] { channels.write_line(0, Text("x")); },
       error_code::bad_file_name_or_number},
      {"write_line on 256", [&] { channels.write_line(256, Text("x")); },
       error_code::bad_file_name_or_number},
      {"write_line on a free number", [&] { channels.write_line(4, Text("x")); },
       error_code::bad_file_name_or_number},
      {"write_line on Read", [&] { channels.write_line(1, Text("x")); }, error_code::bad_file_mode},
      {"read_field on 0", [&] { channels.read_field(0); }, error_code::bad_file_name_or_number},
      {"read_field on a free number", [&] { channels.read_field(255); },
       error_code::bad_file_name_or_number},
      {"read_field on Write", [&] { channels.read_field(2); }, error_code::input_past_end_of_file},
      {"read_field on Append", [&] { channels.read_field(3); }, error_code::input_past_end_of_file},
      {"close a free number", [&] { channels.close_file(4); }, 0},
      {"close number 0", [&] { channels.close_file(0); }, 0},
      {"close number 300", [&] { channels.close_file(300); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.calls.clear();
    EXPECT_EQ(error_of(c.step), c.code);
    EXPECT_EQ(fake.calls, c.calls);  // every check comes before the platform is asked
  }
  EXPECT_EQ(fake.open_handles(), 3u);
}

TEST_F(FileChannelsTest, ReadingANameOpenForWritingIsAllowed) {
  channels.open_file(Text("w.dat"), 1, FileMode::Write);
  channels.write_line(1, Text("x"));
  channels.open_file(Text("w.dat"), 2, FileMode::Read);
  EXPECT_EQ(error_of([&] { channels.read_field(2); }), error_code::input_past_end_of_file);
}

// The platform is handed the name in capitals, and a file that bears it is used as it is.
TEST_F(FileChannelsTest, TheNameReachesThePlatformInCapitals) {
  fake.put("VORNIK.LOG", "");
  fake.put("vornik.log", "");
  channels.open_file(Text("Vornik.Log"), 7, FileMode::Append);
  channels.close_file(7);
  EXPECT_EQ(fake.calls, (Calls{"open VORNIK.LOG read_write", "sync 1", "close 1"}));
}

TEST_F(FileChannelsTest, CloseAllFilesClosesEveryChannel) {
  channels.open_file(Text("a.dat"), 1, FileMode::Write);
  channels.open_file(Text("b.dat"), 200, FileMode::Append);
  channels.write_line(1, Text("a"));
  channels.write_line(200, Text("b"));
  channels.close_all_files();
  EXPECT_EQ(fake.open_handles(), 0u);
  EXPECT_EQ(fake.bytes("A.DAT"), "a\r\n");
  EXPECT_EQ(fake.bytes("B.DAT"), "b\r\n");
  channels.open_file(Text("a.dat"), 1, FileMode::Read);  // the numbers are free again
}

// Channels that nothing closed, as when a run is cut short: their files close with them.
TEST(FileChannelsLifetime, DestroyingTheChannelsClosesEveryFile) {
  FakeFiles fake;
  testing::FakeSystem system;
  fake.put("R.DAT", "r\r\n");
  {
    FileChannels channels{fake, system};
    channels.open_file(Text("r.dat"), 1, FileMode::Read);
    channels.open_file(Text("w.dat"), 2, FileMode::Write);
    EXPECT_EQ(fake.open_handles(), 2u);
  }
  EXPECT_EQ(fake.open_handles(), 0u);
  EXPECT_EQ(Calls(fake.calls.end() - 2, fake.calls.end()), (Calls{"close 2", "close 1"}));
}

}  // namespace
}  // namespace vornik
