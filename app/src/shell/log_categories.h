#pragma once

#include <QLoggingCategory>

// Developer diagnostics by area, off or on with QT_LOGGING_RULES (e.g. "contratos.*.debug=true").
// Warnings and info lines are on by default, debug lines off. The fixed console lines ("ON:", "TO LOAD:", ...) do not go through
// these: they keep their exact text on standard output (see Diagnostics).
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcIcons)
Q_DECLARE_LOGGING_CATEGORY(lcShare)
Q_DECLARE_LOGGING_CATEGORY(lcNavigation)
