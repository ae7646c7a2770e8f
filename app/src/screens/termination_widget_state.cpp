#include "termination_widget_state.h"

#include "message_box.h"

namespace {
// This screen shows its boxes with the shared routine: first text as body, second as title.
void showWithMessageBox(const QString &body, const QString &title)
{
    MessageBox::doShowError(body, title);
}

const ContractSearchState::ScreenTexts terminationTexts{
    QStringLiteral("2"), false, QStringLiteral("Error al recuperar Customer"), &showWithMessageBox, false,
};
} // namespace

TerminationWidgetState::TerminationWidgetState(QObject *parent) : ContractSearchState(terminationTexts, parent)
{}
