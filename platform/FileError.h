#pragma once
// System error codes of the file layer, with the numbers and meanings the Windows file calls
// use, so that one table can turn them into error kinds on every platform. Each failing call
// of the file layer stores its code as the calling thread's last file error; a successful call
// leaves it untouched, as on Windows.
#include <cstdint>

namespace Platform {

namespace FileError {
constexpr uint32_t Success = 0;
constexpr uint32_t InvalidFunction = 1;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t TooManyOpenFiles = 4;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t InvalidDrive = 15;
constexpr uint32_t NotSameDevice = 17;
constexpr uint32_t NoMoreFiles = 18;
constexpr uint32_t WriteProtect = 19;
constexpr uint32_t NotReady = 21;
constexpr uint32_t NotDosDisk = 26;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t HandleEof = 38;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t DiskFull = 112;
constexpr uint32_t InsufficientBuffer = 122;
constexpr uint32_t DirNotEmpty = 145;
constexpr uint32_t Busy = 170;
constexpr uint32_t AlreadyExists = 183;
constexpr uint32_t FilenameTooLong = 206;
constexpr uint32_t FileTooLarge = 223;
constexpr uint32_t IoPending = 997;
constexpr uint32_t NoUnicodeTranslation = 1113;
constexpr uint32_t IoDevice = 1117;
constexpr uint32_t CantResolveFilename = 1921;
} // namespace FileError

// The calling thread's last file error code.
uint32_t GetLastFileError();
void SetLastFileError(uint32_t code);

// The code for an errno value. ENOENT is split the way the Windows calls split it: when the
// folder that should hold path exists the file is missing (FileNotFound), otherwise the folder
// is (PathNotFound). Without a path ENOENT is FileNotFound.
uint32_t FileErrorFromErrno(int errnoValue, const char* path = nullptr);

// Stores FileErrorFromErrno(errnoValue, path) as the last file error and returns it.
uint32_t SetLastFileErrorFromErrno(int errnoValue, const char* path = nullptr);

} // namespace Platform
