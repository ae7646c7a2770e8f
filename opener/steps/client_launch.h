// Detection of an installed meeting client, its launch with the meeting link, and the
// hand-over of the link to a running client.
#pragma once

#include <windows.h>

struct ByteBuffer;

// Launch record modes.
enum LaunchRecordMode : int {
  kLaunchRecordQuery = 1,   // text is a launch query
  kLaunchRecordUrlArg = 2,  // text holds a quoted --url argument
  kLaunchRecordAction = 3,  // text is an action request
};

// What the client is to be told; at most one per process.
struct LaunchRecord {
  int mode;
  ByteBuffer* text;  // heap buffer owned by the record, or null
};

// Install root kinds of client_install_folder.
enum ClientRootKind : int {
  kRootRoaming = 0,
  kRootLocal = 1,
  kRootProgramFiles = 2,
  kRootProgramFilesX86 = 3,
  kRootNativeProgramFiles = 4,
};

inline constexpr char kClientWindowClass[] = "QuonPTApp_HostWindow";
inline constexpr char kClientScheme[] = "zazerer";

// Full path of the installed client program ("...\Quon.exe") or null (caller frees).
ByteBuffer* client_has_installed_app();

// folder + "\Quon.exe" when the folder holds all four client files, else null.
ByteBuffer* imp_has_quon_under_path(const ByteBuffer* folder);

// Install root ending with a backslash, e.g. "<roaming>\Quon\"; null on failure.
ByteBuffer* client_install_folder(int root_kind, bool create_product_folder, bool vdi_edition);

// Replaces the launch record with (mode, text); takes over `text` (may be null) on
// every path; the previous text is freed. Returns false only when the record cannot
// be allocated.
bool store_launch_record(int mode, ByteBuffer* text);

// The current record or null.
const LaunchRecord* launch_record();

// Frees the launch record (shutdown).
void launch_record_free();

// Starts the client program at `path` with the argument of the launch record, after the
// signature gate. True when the client was started.
bool client_launch_app(const ByteBuffer* path);

// Sends the unquoted argument to a running client by WM_COPYDATA; true when it answered 0.
bool client_notify_running_app_actions();

// Hands the link to a running client, else starts the installed client.
bool notify_or_launch_client();

// Takes a launch request that reached a running opener as the launch record; the flow decides
// whether the client is told at once (notify_or_launch_client). True when the text was taken.
bool handle_forwarded_launch(const ByteBuffer* text);

// The running client's top-level window, or null.
HWND find_client_window();

// The download folder "<roaming>\Quon\QuonDownload\" (created), or null.
ByteBuffer* param_query_local_path();

// Argument of a launch record: quoted form for the command line, unquoted form for the
// running-client message. Null when the record gives no argument or when the text
// cannot be passed safely (see client_launch.cpp).
ByteBuffer* client_build_argument(const LaunchRecord* record, bool quoted);

// Launch mode of a forwarded text (2, 3 or 1).
int client_forwarded_mode(const ByteBuffer* text);

// The launch query, the text after "://win.launch?" that tells the client what to join: the
// host parameters and "&" (when there are any), then the payload; without a payload, client
// kind 's' gets the host parameters alone (none without them) and any other kind gets
// "action=join&confno=" after them. Null when there is nothing to say or no memory.
ByteBuffer* build_launch_query(const ByteBuffer* payload, const ByteBuffer* host_params, char client_kind);

// The web-client link ("wc=", percent-decoded) when it may be opened: an http or https address
// whose host passes the service allow-list, without blanks, control characters or quotes (the
// signature does not cover it). A new copy, or null.
ByteBuffer* client_web_link(const ByteBuffer* link);
