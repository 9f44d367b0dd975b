// File-name and file-system helpers in the classic shape the rest of the program is written
// against: names are UTF-8 paths with "/" separators.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvessa {

std::string ExtractFileName(std::string_view path);  // "/a/b.uld" -> "b.uld"
std::string ExtractFilePath(std::string_view path);  // "/a/b.uld" -> "/a/"
std::string ExtractFileExt(std::string_view path);   // "/a/b.uld" -> ".uld"; "" when none
std::string ChangeFileExt(std::string_view path, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// An absolute, normalised path (relative names are taken from the current folder).
std::string ExpandFileName(std::string_view path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when the path names a regular file (links followed) or nothing at all: a place where a file
// can be read or written without blocking on a pipe or reading a device for ever.
bool IsRegularFileOrAbsent(const std::string& path);
// Creates the folder and its missing parents; false when that fails.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);

// Whole-file reading and atomic replacement (temporary file in the same folder, then rename; the
// old file's permissions are kept). Both raise EInOutError.
std::string ReadFileText(const std::string& path);
void WriteFileAtomically(const std::string& path, std::string_view content);
// The same with the given permissions, the file flushed to the disk before it replaces the old one
// and the folder after, so that a crash leaves either the old file or the new one.
void WriteFileDurably(const std::string& path, std::string_view content, mode_t mode);
// Creates the file when missing and gives it the permissions in mode, so that what is written into
// it next (atomically, keeping them) is never readable more widely. False, with errno set, when
// that fails.
bool SetFileMode(const std::string& path, mode_t mode);

} // namespace corvessa
