/*
 * Keeps the open dialogs as a stack of ids and kinds and reports changes by signals; title and
 * text travel only in the opened signal and are not stored. Each removal, whether from the top, by
 * id, by cancelling or by reset, ends in closeDialog.
 */
#include "message_box.h"

#include <QJSEngine>

#include <algorithm>

MessageBox *MessageBox::instance()
{
    static MessageBox *box = new MessageBox();
    return box;
}

MessageBox *MessageBox::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

int MessageBox::doShowError(const QString &body, const QString &title)
{
    return instance()->open(ErrorBox, title, body);
}

int MessageBox::showAlertDialog(const QString &text)
{
    return instance()->open(Progress, QString(), text);
}

int MessageBox::open(Kind kind, const QString &title, const QString &text)
{
    // Ids count up from 1 and are not reused after a close, so a late close of a finished dialog
    // cannot hit a newer one.
    const int id = m_nextId++;
    m_stack.append({id, kind});
    emit opened(id, kind, title, text);
    emit depthChanged();
    return id;
}

void MessageBox::closeTopmost()
{
    if (!m_stack.isEmpty())
        closeDialog(m_stack.last().id);
}

void MessageBox::closeDialog(int id)
{
    for (qsizetype i = 0; i < m_stack.size(); ++i) {
        if (m_stack.at(i).id == id) {
            m_stack.removeAt(i);
            emit closed(id);
            emit depthChanged();
            return;
        }
    }
}

void MessageBox::cancelProgress(int id)
{
    const bool open = std::any_of(m_stack.cbegin(), m_stack.cend(),
                                  [id](const Entry &entry) { return entry.id == id && entry.kind == Progress; });
    if (!open)
        return;
    // Emitted while the entry is still on the stack. If a receiver closes the dialog itself, the
    // call below finds no such id and does nothing.
    emit cancelRequested(id);
    closeDialog(id);
}

int MessageBox::topmostKind() const
{
    return m_stack.isEmpty() ? -1 : m_stack.last().kind;
}

void MessageBox::reset()
{
    while (!m_stack.isEmpty())
        closeTopmost();
}
