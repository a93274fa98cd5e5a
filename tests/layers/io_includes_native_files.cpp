// A file of io/ that includes a header of the native platform, which io/ does not link: it
// reaches the operating system through platform/platform.hpp alone.
#include "io/file_opening.hpp"
#ifdef _WIN32
#include "platform/windows/windows_files.hpp"
#else
#include "platform/posix/posix_files.hpp"
#endif
