#pragma once

#include <QString>

#include <functional>

// Diagnostic lines for developers ("ON:", "TO LOAD:", ...): written to the console only.
namespace Diagnostics {

void line(const QString &text);

// Tests observe the lines through this hook; pass an empty function to remove it.
void setObserver(std::function<void(const QString &)> observer);

} // namespace Diagnostics
