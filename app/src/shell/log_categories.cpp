#include "log_categories.h"

Q_LOGGING_CATEGORY(lcSettings, "contratos.settings")
Q_LOGGING_CATEGORY(lcIcons, "contratos.icons")
Q_LOGGING_CATEGORY(lcShare, "contratos.share")
Q_LOGGING_CATEGORY(lcNavigation, "contratos.navigation")
