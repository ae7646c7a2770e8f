/*
 * Defines the four logging categories, with info as the lowest level enabled by default.
 */
#include "log_categories.h"

Q_LOGGING_CATEGORY(lcSettings, "contratos.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcIcons, "contratos.icons", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShare, "contratos.share", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNavigation, "contratos.navigation", QtInfoMsg)
