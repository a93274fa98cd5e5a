// A file of io/ that includes a header of the native platform, which io/ does not link: it
// reaches the operating system through platform/platform.hpp alone.
#include "file_opening.hpp"
#ifdef _WIN32
#include "windows_files.hpp"
#else
#include "posix_files.hpp"
#endif
