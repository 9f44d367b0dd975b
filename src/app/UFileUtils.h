// File-name and file-system helpers in the classic shape the rest of the program is written
// against: names are UTF-8 paths with "/" separators.
#pragma once

#include <string>
#include <string_view>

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
// Creates the folder and its missing parents; false when that fails.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);

// Whole-file reading and atomic replacement (temporary file in the same folder, then rename; the
// old file's permissions are kept). Both raise EInOutError.
std::string ReadFileText(const std::string& path);
void WriteFileAtomically(const std::string& path, std::string_view content);

} // namespace corvessa
