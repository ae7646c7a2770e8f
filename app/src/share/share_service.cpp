#include "share_service.h"

#include "desktop_share_service.h"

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

void ShareService::setCurrent(ShareService *service)
{
    installed() = service;
}
