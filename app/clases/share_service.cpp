/*
 * Hands out the share service in use: the installed one, or else a desktop service that lives
 * until the program ends.
 */
#include "clases/share_service.h"

#include "clases/share_desktop.h"

namespace {
ShareService *&installed()
{
    static ShareService *service = nullptr;
    return service;
}
} // namespace

ShareService &ShareService::current()
{
    static DesktopShareService desktop;
    return installed() ? *installed() : desktop;
}

// Null brings back the desktop service. The pointer is not owned here, so the object must outlive
// its use.
void ShareService::setCurrent(ShareService *service)
{
    installed() = service;
}
