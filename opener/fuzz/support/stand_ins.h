// What a fuzz target can see of and set in the native stand-ins (see ../README.md).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace fuzz_stand_in {

// Bytes written to any file handle since the last reset (the log lands here).
const std::string& written_bytes();
void reset_written_bytes();

// One message waiting in the stand-in queue of the only thread.
struct PostedMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Hands every posted message to the procedure of its window, oldest first, also those that
// the handlers post meanwhile; returns how many were handed on. A quit message ends the
// pump and is counted in quit_count().
int pump_posted_messages();
// The newest message still waiting, if any.
bool newest_posted(PostedMessage* out);
// Drops waiting messages without handling them.
void drop_posted_messages();
int quit_count();
// Posts fail (as a full queue does) while this is set.
void set_post_fails(bool fails);

// Forgets every window and class (between inputs).
void reset_windows();

// The raw signature bytes that the stand-in RSA check accepts (after the byte reversal
// that the caller does for CryptoAPI).
inline constexpr char kAcceptedSignature[] = "stand-in signature: accepted";

}  // namespace fuzz_stand_in
