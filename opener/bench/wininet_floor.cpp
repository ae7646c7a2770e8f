// Floor of the join benchmark: the opener's three requests (the launch answer, the installer
// program and the package) made with WinINet directly, read in 16 KiB pieces into files, one
// after another, and nothing else.
//   wininet_floor.exe HOST FOLDER   (HTTPS on port 443; FOLDER receives both files)
#include <string>

#include "floor_requests.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string folder = argv[2];
  const bool ok = floor_requests::with_connection(argv[1], [&](HINTERNET connection) {
    return floor_requests::launch_exchange(connection) &&
           floor_requests::fetch(connection, "GET", "/files/Installer.exe", "", folder + "\\Installer.exe") &&
           floor_requests::fetch(connection, "GET", "/files/Quon.msi", "", folder + "\\Quon.msi");
  });
  return ok ? 0 : 1;
}
