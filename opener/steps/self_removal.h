// The self-removal copy: after a finished join a temporary copy of the opener deletes the
// opener file (the copy's own start is the cleanup run of the program entry).
#pragma once

// Cleanup marker; directly followed by the full path of the opener file to delete.
inline constexpr char kCleanupMarker[] = "-DAF8C715436E44649F1312698287E6A5=";

// Copies the opener to a temporary "qm" file and starts it with the cleanup marker and
// the opener's own path, when the opener's own signature verifies.
void spawn_self_removal();
