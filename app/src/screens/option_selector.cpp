#include "option_selector.h"

#include "connection_path.h"
#include "http_client.h"
#include "result_options.h"

OptionSelector::OptionSelector(const QString &errorText, QObject *parent) : QObject(parent), m_errorText(errorText)
{}

int OptionSelector::shownPosition() const
{
    return m_options.at(m_chosenPosition) ? int(m_chosenPosition) : -1;
}

QString OptionSelector::chosenId() const
{
    const Option *option = m_options.at(m_chosenPosition);
    return option ? option->idText() : QString();
}

void OptionSelector::choose(qint64 position)
{
    m_chosenPosition = position;
    emit selectionChanged();
    emit chosen();
}

void OptionSelector::clear()
{
    m_options.replace({});
    emit selectionChanged();
}

void OptionSelector::load(const OptionParm &parm)
{
    HttpClient::postJson(ConnectionPath().optionsUrl, parm.toJsonBody(), this, [this](const HttpAnswer &answer) {
        const bool accepted = answer.answeredOk();
        m_options.replace(accepted ? ResultOptions::decodeAnswer(answer.body).options : QList<Option>());
        if (answer.answered && !accepted)
            emit loadFailed(m_errorText);
        emit selectionChanged();
    });
}
