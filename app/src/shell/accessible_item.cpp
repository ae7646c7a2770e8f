#include "accessible_item.h"

#include <QtQuick/private/qquickitem_p.h>

#include <QQuickItem>

namespace {

QAccessibleInterface *accessibleItemFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // The same items Qt's own factory serves: those with accessibility information.
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

// A password field shows one bullet per character; a tool gets the same, with the offsets of
// the whole text (one word, no line breaks).
QString wholeText(const QString &text, int *startOffset, int *endOffset)
{
    *startOffset = 0;
    *endOffset = int(text.size());
    return text;
}

} // namespace

void AccessibleItem::install()
{
    // Factories are asked latest first: this one comes before Qt Quick's.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(accessibleItemFactory);
    installed = true;
}

bool AccessibleItem::isPasswordField() const
{
    const int echoMode = item()->property("echoMode").toInt();
    return item()->inherits("QQuickTextInput") && (echoMode == 2 || echoMode == 3); // Password, PasswordEchoOnEdit
}

QString AccessibleItem::shownPassword() const
{
    return QString(item()->property("length").toInt(), QChar(0x2022));
}

QAccessible::State AccessibleItem::state() const
{
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled())
        state.disabled = true;
    if (isPasswordField())
        state.passwordEdit = true;
    return state;
}

QString AccessibleItem::text(QAccessible::Text kind) const
{
    if (isPasswordField()) {
        if (kind == QAccessible::Name)
            return item()->property("labelText").toString();
        if (kind == QAccessible::Value)
            return shownPassword();
    }
    const QString text = QAccessibleQuickItem::text(kind);
    if (kind == QAccessible::Description && text.isEmpty() && item()->inherits("QQuickPopupItem")) {
        // The popup item shows the popup's content item.
        auto *content = item()->property("contentItem").value<QQuickItem *>();
        if (content && content->inherits("QQuickText"))
            return content->property("text").toString();
    }
    return text;
}

QString AccessibleItem::text(int startOffset, int endOffset) const
{
    if (isPasswordField())
        return shownPassword().mid(startOffset, endOffset - startOffset);
    return QAccessibleQuickItem::text(startOffset, endOffset);
}

QString AccessibleItem::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    if (isPasswordField()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return QAccessibleQuickItem::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString AccessibleItem::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    if (isPasswordField()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return QAccessibleQuickItem::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString AccessibleItem::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                     int *endOffset) const
{
    if (isPasswordField())
        return wholeText(shownPassword(), startOffset, endOffset);
    return QAccessibleQuickItem::textAtOffset(offset, boundaryType, startOffset, endOffset);
}
