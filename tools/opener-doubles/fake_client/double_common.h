// Shared bits of the fake client and fake installer: a key=value settings file beside the
// program and an append-only record file.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace opener_double {

inline std::string program_dir() {
  char path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string p(path, n);
  size_t slash = p.find_last_of('\\');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

inline std::string read_text(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(f, chunk, sizeof(chunk), &got, nullptr) && got > 0) out.append(chunk, got);
  CloseHandle(f);
  return out;
}

// Lines "key=value" of a settings file, in file order (CR and blank lines dropped).
inline std::vector<std::pair<std::string, std::string>> read_settings(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text = read_text(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t eq = line.find('=');
    if (!line.empty() && line[0] != '#') {
      out.emplace_back(eq == std::string::npos ? line : line.substr(0, eq),
                       eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    start = end + 1;
  }
  return out;
}

inline std::string setting(const std::vector<std::pair<std::string, std::string>>& settings, const char* key,
                           const std::string& fallback) {
  for (const auto& kv : settings) {
    if (kv.first == key) return kv.second;
  }
  return fallback;
}

// Appends one line (plus "\n") to the record file.
inline void record_line(const std::string& path, const std::string& line) {
  HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace opener_double
