// The Windows program with one of its file calls made to fail, for the cross-platform checks
// only; it is never installed or shipped. Most failures that the program sorts (a full disk, a
// write fault, a drive that is gone) cannot be brought about under wine, so this program runs
// the same main routine on the same native platform as the real one, its clock pinned as in
// vornik_pinned_clock, but first points its own import of one Win32 call at a stand-in that
// fails chosen calls with chosen error codes:
//
//   VORNIK_FAIL_CALL   the call: CreateFileW, ReadFile, WriteFile, ...
//   VORNIK_FAIL_NTH    the first call that fails, counted from 1
//   VORNIK_FAIL_ERROR  the error codes of the calls that fail, one for each call from the Nth
//                      on, separated by commas; a last code ending in "+" fails every later
//                      call too ("2,183", "32+")
//
// Only calls on the program's data files count: CreateFileW on a name that is no device, the
// calls on a handle to a disk file, and every directory search. A failing call sets the error
// and returns what the call returns on failure, with no bytes moved; a failing CloseHandle
// closes the handle first, as a close that reports a failure has still freed it. A variable
// that is missing or malformed, or a call that the program does not import, ends the run at
// once, so that a misspelt check cannot pass; so does a run in which fewer calls came than were
// to fail.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_routine.hpp"
#include "io/run_program.hpp"
#include "pinned_clock.hpp"
#include "platform/native.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "vornik_failing_calls: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') refuse(std::string(name) + " is not set");
  return value;
}

unsigned long number(std::string_view text, const char* what) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    refuse(std::string(what) + ": not a number: " + std::string(text));
  }
  return std::stoul(std::string(text));
}

struct Plan {
  unsigned long first = 0;   // the first call that fails, from 1
  std::vector<DWORD> codes;  // one for each failing call from the first on
  bool last_repeats = false;
  unsigned long counted = 0;  // the calls on data files so far
  std::size_t failed = 0;
};

Plan plan;

// The error of this call on a data file, or 0 when it is to run as it is.
DWORD failure_now() {
  const unsigned long call = ++plan.counted;
  if (call < plan.first) return 0;
  const unsigned long index = call - plan.first;
  if (index >= plan.codes.size() && !plan.last_repeats) return 0;
  ++plan.failed;
  return index < plan.codes.size() ? plan.codes[index] : plan.codes.back();
}

// The error of this call on the handle, or 0: only the calls on disk files count.
DWORD failure_on(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK ? failure_now() : 0;
}

// A failing call that answers with a BOOL.
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The console and the other devices are opened under such names; the program's files never are.
bool names_a_device(const wchar_t* name) {
  const std::wstring_view wide(name == nullptr ? L"" : name);
  if (wide.starts_with(L"\\\\.\\")) return true;
  for (const wchar_t* device : {L"CON", L"CONIN$", L"CONOUT$", L"NUL"}) {
    if (CompareStringOrdinal(wide.data(), static_cast<int>(wide.size()), device, -1, TRUE) ==
        CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

// Each stand-in calls the import that it replaced, kept here.
decltype(&CreateFileW) real_create_file = nullptr;
decltype(&ReadFile) real_read_file = nullptr;
decltype(&WriteFile) real_write_file = nullptr;
decltype(&SetFileInformationByHandle) real_set_information = nullptr;
decltype(&FlushFileBuffers) real_flush = nullptr;
decltype(&GetFileInformationByHandle) real_get_information = nullptr;
decltype(&FindFirstFileW) real_find_first = nullptr;
decltype(&FindNextFileW) real_find_next = nullptr;
decltype(&LockFileEx) real_lock = nullptr;
decltype(&CloseHandle) real_close = nullptr;

HANDLE WINAPI create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
  if (const DWORD code = names_a_device(name) ? 0 : failure_now()) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  return real_create_file(name, access, share, security, disposition, flags, model);
}

BOOL WINAPI read_file(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED where) {
  if (const DWORD code = failure_on(file)) {
    if (got != nullptr) *got = 0;
    return fail(code);
  }
  return real_read_file(file, data, size, got, where);
}

BOOL WINAPI write_file(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED where) {
  if (const DWORD code = failure_on(file)) {
    if (put != nullptr) *put = 0;
    return fail(code);
  }
  return real_write_file(file, data, size, put, where);
}

BOOL WINAPI set_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
  if (const DWORD code = failure_on(file)) return fail(code);
  return real_set_information(file, kind, data, size);
}

BOOL WINAPI flush(HANDLE file) {
  if (const DWORD code = failure_on(file)) return fail(code);
  return real_flush(file);
}

BOOL WINAPI get_information(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  if (const DWORD code = failure_on(file)) return fail(code);
  return real_get_information(file, info);
}

HANDLE WINAPI find_first(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
  if (const DWORD code = failure_now()) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  return real_find_first(pattern, entry);
}

BOOL WINAPI find_next(HANDLE find, LPWIN32_FIND_DATAW entry) {
  if (const DWORD code = failure_now()) return fail(code);
  return real_find_next(find, entry);
}

BOOL WINAPI lock_file(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                      LPOVERLAPPED where) {
  if (const DWORD code = failure_on(file)) return fail(code);
  return real_lock(file, flags, reserved, low, high, where);
}

BOOL WINAPI close_handle(HANDLE handle) {
  if (const DWORD code = failure_on(handle)) {
    real_close(handle);
    return fail(code);
  }
  return real_close(handle);
}

// Points every import of the named call at the stand-in and keeps what it pointed at. The
// import table is read from the program's own image: the import descriptors, each with its
// names and, beside them, the addresses that the loader filled in.
void replace_import(const char* name, void* stand_in, void** real) {
  auto* const image = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) refuse("the program has no imports");
  int replaced = 0;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
       library->Name != 0; ++library) {
    const DWORD names_at =
        library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + names_at);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(image + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection)) {
        refuse("the import table cannot be written");
      }
      *real = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(stand_in);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      ++replaced;
    }
  }
  if (replaced == 0) refuse(std::string("the program does not import ") + name);
}

template <typename Call>
void replace(const char* name, Call stand_in, Call& real) {
  void* kept = nullptr;
  replace_import(name, reinterpret_cast<void*>(stand_in), &kept);
  real = reinterpret_cast<Call>(kept);
}

void plant_failure() {
  const std::string call = variable("VORNIK_FAIL_CALL");
  plan.first = number(variable("VORNIK_FAIL_NTH"), "VORNIK_FAIL_NTH");
  if (plan.first == 0) refuse("VORNIK_FAIL_NTH counts from 1");
  std::string_view codes = variable("VORNIK_FAIL_ERROR");
  if (codes.ends_with('+')) {
    plan.last_repeats = true;
    codes.remove_suffix(1);
  }
  for (;;) {
    const std::size_t comma = codes.find(',');
    plan.codes.push_back(number(codes.substr(0, comma), "VORNIK_FAIL_ERROR"));
    if (comma == codes.npos) break;
    codes.remove_prefix(comma + 1);
  }
  bool planted = false;
  const auto plant = [&](const char* name, auto stand_in, auto& real) {
    if (call != name) return;
    replace(name, stand_in, real);
    planted = true;
  };
  plant("CreateFileW", &create_file, real_create_file);
  plant("ReadFile", &read_file, real_read_file);
  plant("WriteFile", &write_file, real_write_file);
  plant("SetFileInformationByHandle", &set_information, real_set_information);
  plant("FlushFileBuffers", &flush, real_flush);
  plant("GetFileInformationByHandle", &get_information, real_get_information);
  plant("FindFirstFileW", &find_first, real_find_first);
  plant("FindNextFileW", &find_next, real_find_next);
  plant("LockFileEx", &lock_file, real_lock);
  plant("CloseHandle", &close_handle, real_close);
  if (!planted) refuse("no such call: " + call);
}

}  // namespace

int main(int argc, char** argv) {
  plant_failure();
  vornik::platform::Native native(argc, argv);
  vornik::platform::Platform real = native.platform();
  vornik::cross::PinnedClock clock(real.system);
  vornik::platform::Platform platform{clock, real.files, real.display, real.streams};
  const int status = vornik::run_program(platform, vornik::main_routine);
  if (plan.failed < plan.codes.size()) {
    refuse("only " + std::to_string(plan.failed) + " of the " + std::to_string(plan.codes.size()) +
           " failing calls came");
  }
  return status;
}
