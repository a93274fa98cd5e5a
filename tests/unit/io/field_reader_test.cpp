// The field reader on plain strings, handed over in chunks as a file is read ahead.
#include "field_reader.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/run_time_error.hpp"

namespace vornik {
namespace {

using namespace std::string_literals;
using testing::error_of;

// A string handed over in chunks of at most chunk_size bytes.
class StringSource final : public ByteSource {
 public:
  // Keeps only a view, so the string behind `bytes` must outlive the source. A chunk_size of npos
  // hands over everything in one fetch.
  StringSource(std::string_view bytes, std::size_t chunk_size)
      : rest_(bytes), chunk_size_(chunk_size) {}

  // Counts every call, including one that returns an empty chunk because nothing is left.
  int fetches = 0;

 private:
  // An empty span tells the reader that the bytes have ended. Once rest_ is empty, every further
  // call returns one again.
  std::span<const char> fetch() override {
    ++fetches;
    // substr cuts the length down to what is left, so a short last chunk and a chunk_size_ of npos
    // need no special case.
    const std::string_view chunk = rest_.substr(0, chunk_size_);
    // Advances by the size of the chunk taken, not by chunk_size_, which may exceed what is left;
    // remove_prefix must not go past the end of the view.
    rest_.remove_prefix(chunk.size());
    return {chunk.data(), chunk.size()};
  }

  std::string_view rest_;
  std::size_t chunk_size_;
};

// Every case is read in chunks of these sizes: of 1, 2 and 3 bytes, which split a field, a line
// end and the bytes after a quote at every point; of 512, which splits the long cases; and whole.
constexpr std::size_t chunk_sizes[] = {1, 2, 3, 512, std::string_view::npos};

// What a content yields: its fields in order, then how the read after them ends.
struct Fields {
  std::vector<std::string> fields;
  int after;  // the code of one more read_field, 0 when it yields a field
  // Compares both the fields and the closing code, so a single EXPECT_EQ checks a whole case.
  friend bool operator==(const Fields&, const Fields&) = default;
};

// Reads exactly `count` fields, then tries one more. Only that last read goes through error_of;
// the reads in the loop are expected to succeed.
Fields fields_of(const std::string& content, std::size_t count, std::size_t chunk_size) {
  StringSource source(content, chunk_size);
  Fields result;
  for (std::size_t i = 0; i < count; ++i) {
    result.fields.emplace_back(read_field(source).bytes());
  }
  // This extra read catches a field too many: for "1,2\r\n" with a count of 2 it must meet the
  // end, not yield an empty third field after the line end.
  result.after = error_of([&] { read_field(source); });
  return result;
}

struct FieldCase {
  const char* what;
  std::string content;
  // Its number of fields also decides how many reads fields_of makes before the one that must
  // fail.
  Fields expected;
};

TEST(FieldReaderTest, FieldReaderTable) {
  constexpr int past_end = error_code::input_past_end_of_file;
  // With the CR after it this makes 512 bytes, so in chunks of 512 the CR is the last byte of one
  // chunk and the LF the first of the next.
  const std::string a511(511, 'a');
  // Longer than a chunk of 512: the field takes all of the first chunk and 88 bytes of the second.
  const std::string x600(600, 'x');
  // An expected {{""}, ...} means one empty field, {{}, ...} no field at all. Contents with a NUL
  // need the s suffix, as a plain literal would end at the NUL. Literals are split after \x1A
  // where a hex digit follows, since the escape would otherwise take it in.
  const std::vector<FieldCase> cases = {
      {"record", " 495\r\n08:15:00\r\n", {{"495", "08:15:00"}, past_end}},
      {"CR alone ends lines", " 495\r08:15:00\r", {{"495", "08:15:00"}, past_end}},
      {"LF alone never ends a field", " 495\n08:15:00\n", {{"49508:15:00"}, past_end}},
      {"comma", "1,2\r\n", {{"1", "2"}, past_end}},
      {"quoted comma", "\"a,b\"\r\n", {{"a,b"}, past_end}},
      {"quoted leading blanks", "\"  ab\"\r\n", {{"  ab"}, past_end}},
      {"byte after closing quote", "\"ab\"x\r\n", {{"ab", "x"}, past_end}},
      {"unclosed quote runs to the end", "\"ab\r\ncd\r\n", {{"ab\r\ncd\r\n"}, past_end}},
      {"empty line", "\r\n", {{""}, past_end}},
      {"line of spaces", "   \r\n", {{""}, past_end}},
      {"empty file", "", {{}, past_end}},
      {"spaces only", "    ", {{}, past_end}},
      {"end mark ends the stream",
       "ab\x1A"
       "cd\r\nef\r\n",
       {{"ab"}, past_end}},
      {"end mark while skipping spaces",
       "   \x1A"
       "ab",
       {{}, past_end}},
      {"end mark inside quotes",
       "\"ab\x1A"
       "cd\"",
       {{"ab"}, past_end}},
      {"end mark after the record", " 495\r\n08:15:00\r\n\x1A", {{"495", "08:15:00"}, past_end}},
      {"NUL dropped", "a\0b\r\n"s, {{"ab"}, past_end}},
      {"NUL dropped in quotes", "\"a\0b\""s, {{"ab"}, past_end}},
      {"edited first line", " 495,abc\r\n08:15:00\r\n", {{"495", "abc", "08:15:00"}, past_end}},
      {"quoted number", "\"495\"\r\n08:15:00\r\n", {{"495", "08:15:00"}, past_end}},
      {"blanks around a field", "  08:15:00  \r\n", {{"08:15:00"}, past_end}},
      {"tabs: leading removed, trailing kept", "\tab\t\r\n", {{"ab\t"}, past_end}},
      {"tab after trailing blanks", "a  \t \r\n", {{"a  \t"}, past_end}},
      {"tab as first byte is no blank", "\t \r\n", {{""}, past_end}},
      {"blanks inside kept", "a b  c \r\n", {{"a b  c"}, past_end}},
      {"LF run and the CR after it", "a\n\n\rb\r\n", {{"ab"}, past_end}},
      {"CR after LFs does not end", "a\n\rb,c", {{"ab", "c"}, past_end}},
      {"LF CR LF", "a\n\r\nb\r\n", {{"ab"}, past_end}},
      {"LF alone", "\n", {{""}, past_end}},
      {"quote then blanks then comma", "\"a\"  ,b\r\n", {{"a", "b"}, past_end}},
      {"quote then CR LF", "\"a\"\r\nb", {{"a", "b"}, past_end}},
      {"quote then CR alone", "\"a\"\rb", {{"a", "b"}, past_end}},
      {"quote then LF is left for the next", "\"a\"\nb", {{"a", "b"}, past_end}},
      {"quote then end", "\"a\"", {{"a"}, past_end}},
      {"quote then blanks then end", "\"a\"   ", {{"a"}, past_end}},
      {"quote after a tab: up to the next quote", "\t\"ab\"cd\r\n", {{"ab"}, past_end}},
      {"quote after a tab: not trimmed", "\t\"ab  \r\n", {{"ab  "}, past_end}},
      {"quote after a tab: comma still ends", "\t\"a,b\"\r\n", {{"a", "b\""}, past_end}},
      {"quote inside an unquoted field", "ab\"cd\"\r\n", {{"ab\"cd\""}, past_end}},
      {"empty field before a comma", ",x", {{"", "x"}, past_end}},
      {"two empty lines", "\r\n\r\n", {{"", ""}, past_end}},
      {"blanks after the last field", "a\r\n   ", {{"a"}, past_end}},
      {"field across chunks", x600 + "\r\nyz", {{x600, "yz"}, past_end}},
      {"CR LF split between chunks", a511 + "\r\nb", {{a511, "b"}, past_end}},
      {"high bytes kept", "\xE9\xFF\x80\r\n", {{"\xE9\xFF\x80"}, past_end}},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk_size : chunk_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk_size));
      EXPECT_EQ(fields_of(c.content, c.expected.fields.size(), chunk_size), c.expected);
    }
  }
}

TEST(FieldReaderTest, FieldLengthBound) {
  struct Case {
    const char* what;
    std::string content;
    int code;
    // Length of the field read; 0 where the read fails, because the field is then never assigned.
    std::size_t length;
  };
  constexpr int too_long = error_code::illegal_function_call;
  const std::string longest(Text::max_length, 'x');
  // Spaces count towards the bound only once a later byte makes them part of the value: "a" and
  // 40000 spaces give length 1, but a "b" after them would make a value of 40002 bytes, which is
  // refused.
  const std::vector<Case> cases = {
      {"longest unquoted", longest + "\r\n", 0, Text::max_length},
      {"one more unquoted", longest + "y\r\n", too_long, 0},
      {"longest quoted", "\"" + longest + "\"", 0, Text::max_length},
      {"one more quoted", "\"" + longest + "y\"", too_long, 0},
      {"one more after a tab and a quote", "\t\"" + longest + "y\"", too_long, 0},
      // Blanks that turn out to be trailing, and leading tabs, are not part of the value.
      {"trailing blanks beyond the bound", "a" + std::string(40000, ' ') + "\r\n", 0, 1},
      {"blanks inside pass the bound", "a" + std::string(40000, ' ') + "b\r\n", too_long, 0},
      {"leading tabs beyond the bound", std::string(40000, '\t') + "ab\r\n", 0, 2},
      {"NULs beyond the bound", std::string(40000, '\0') + "ab\r\n", 0, 2},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk_size : chunk_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk_size));
      StringSource source(c.content, chunk_size);
      Text field;
      // When read_field raises, the assignment does not happen, so the next check sees the default
      // Text.
      EXPECT_EQ(error_of([&] { field = read_field(source); }), c.code);
      EXPECT_EQ(field.length(), c.length);
    }
  }
}

// Once the stream has ended, at the end of the bytes or at an end mark, it is not asked for
// more: a file is read no further.
TEST(FieldReaderTest, EndOnceMetIsMetAgainWithoutFetching) {
  struct Case {
    const char* what;
    std::string content;
    int fetches;  // those that the first field and the end after it take
  };
  // Counts for chunks of 3 bytes. "a" takes one fetch for the byte and one that comes back empty.
  // In the second case the first chunk already holds the mark. In the third it is "a\r\n", and the
  // mark comes with the second.
  const std::vector<Case> cases = {
      {"end of the bytes", "a", 2},
      {"end mark",
       "a\x1A"
       "bcd",
       1},
      {"end mark in a later chunk", "a\r\n\x1A", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(c.content, 3);
    EXPECT_EQ(read_field(source).bytes(), "a");
    // Repeated reads show that the end is remembered: if each one fetched again, the counter would
    // go past the expected number.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(error_of([&] { read_field(source); }), error_code::input_past_end_of_file);
    }
    EXPECT_EQ(source.fetches, c.fetches);
  }
}

}  // namespace
}  // namespace vornik
