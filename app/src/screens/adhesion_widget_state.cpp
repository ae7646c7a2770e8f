#include "adhesion_widget_state.h"

#include "message_box.h"

namespace {
const ContractSearchState::ScreenTexts adhesionTexts{
    QStringLiteral("1"), true, QStringLiteral("Errro al recuperar Customer"), &AdhesionWidgetState::doShowError, true,
};
} // namespace

AdhesionWidgetState::AdhesionWidgetState(QObject *parent) : ContractSearchState(adhesionTexts, parent)
{}

void AdhesionWidgetState::doShowError(const QString &title, const QString &body)
{
    MessageBox::doShowError(body, title);
}
