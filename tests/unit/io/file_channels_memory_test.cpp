// A channel whose buffer cannot be had: the file is already open then, and is closed again.
#include <gtest/gtest.h>

#include <cstddef>

#include "channel_output.hpp"
#include "error/run_time_error.hpp"
#include "io/file_channels.hpp"
#include "support/fake_files.hpp"
#include "support/fake_system.hpp"

// While not 0, every allocation of at least that many bytes fails (refuse_allocations.cpp).
extern std::size_t vornik_refuse_allocations_from;

namespace vornik {
namespace {

TEST(FileChannelsMemoryTest, NoRoomForTheChannelIsOutOfMemoryAndClosesTheFile) {
  for (const FileMode mode : {FileMode::Read, FileMode::Write, FileMode::Append}) {
    SCOPED_TRACE(static_cast<int>(mode));
    testing::FakeFiles fake;
    fake.put("F.DAT", "old\r\n");
    fake.calls.reserve(16);
    testing::FakeSystem system;
    FileChannels channels(fake, system);
    int code = 0;
    // A channel's state is larger than an output piece in every mode; its path is far smaller.
    vornik_refuse_allocations_from = ChannelOutput::piece_size;
    try {
      channels.open_file(Text("f.dat"), 1, mode);
    } catch (const RunTimeError& error) {
      code = error.code();
    }
    vornik_refuse_allocations_from = 0;
    EXPECT_EQ(code, error_code::out_of_memory);
    EXPECT_EQ(fake.open_handles(), 0u);
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls.back(), "close 1");
    EXPECT_EQ(fake.bytes("F.DAT"), "old\r\n");
    channels.open_file(Text("f.dat"), 1, mode);  // the number stayed free
  }
}

}  // namespace
}  // namespace vornik
