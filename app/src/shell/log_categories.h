#pragma once

#include <QLoggingCategory>

// Developer diagnostics by area, on standard error. Warnings and info lines are on by default,
// debug lines off unless QT_LOGGING_RULES turns them on (e.g. "contratos.*.debug=true"). The fixed
// console lines ("ON:", "TO LOAD:", ...) do not go through these: they keep their exact text on
// standard output (see Diagnostics).
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcIcons)
Q_DECLARE_LOGGING_CATEGORY(lcShare)
Q_DECLARE_LOGGING_CATEGORY(lcNavigation)
