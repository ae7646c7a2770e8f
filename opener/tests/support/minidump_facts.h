// Minimal minidump reading for the crash tests: header, stream directory, exception stream.
#pragma once

#include <windows.h>
#include <dbghelp.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace opener_test {

struct DumpFacts {
  bool valid = false;
  bool has_exception = false;
  uint32_t thread_id = 0;
  uint32_t exception_code = 0;
};

inline DumpFacts read_dump(const std::string& bytes) {
  DumpFacts facts;
  if (bytes.size() < sizeof(MINIDUMP_HEADER)) return facts;
  MINIDUMP_HEADER header;
  memcpy(&header, bytes.data(), sizeof header);
  if (header.Signature != MINIDUMP_SIGNATURE) return facts;
  facts.valid = true;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    size_t at = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
    if (at + sizeof(MINIDUMP_DIRECTORY) > bytes.size()) break;
    MINIDUMP_DIRECTORY entry;
    memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.StreamType != ExceptionStream || entry.Location.Rva + sizeof(MINIDUMP_EXCEPTION_STREAM) > bytes.size())
      continue;
    MINIDUMP_EXCEPTION_STREAM stream;
    memcpy(&stream, bytes.data() + entry.Location.Rva, sizeof stream);
    facts.has_exception = true;
    facts.thread_id = stream.ThreadId;
    facts.exception_code = stream.ExceptionRecord.ExceptionCode;
  }
  return facts;
}

}  // namespace opener_test
