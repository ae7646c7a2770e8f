#include "accessible_item.h"

#include "diagnostics.h"
#include "text_pieces.h"

#include <QtQuick/private/qquickitem_p.h>

#include <QQuickItem>

#include <cstring>

namespace {

QAccessibleInterface *accessibleItemFactory(const QString &className, QObject *object)
{
    if (!AccessibleItem::correctsClass(className))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    // The same items Qt's own factory serves: those with accessibility information.
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

} // namespace

bool AccessibleItem::servesQtVersion(const char *version)
{
    return version && std::strcmp(version, QT_VERSION_STR) == 0;
}

bool AccessibleItem::correctsClass(const QString &className)
{
    // Buttons, selectors and tabs (disabled state); text fields (password, pieces of text);
    // popups (description). Pages and panes are more derived than QQuickControl: Qt Quick
    // Templates' own interface for them is asked first and keeps their header, content and
    // footer in reading order.
    return className == QLatin1String("QQuickControl") || className == QLatin1String("QQuickTextInput")
        || className == QLatin1String("QQuickPopupItem");
}

bool AccessibleItem::install()
{
    static const bool installed = [] {
        if (!servesQtVersion(qVersion())) {
            Diagnostics::line(QStringLiteral("accessibility: Qt %1 is not the Qt %2 the app was built against; "
                                             "Qt's own accessibility serves")
                                  .arg(QLatin1String(qVersion()), QLatin1String(QT_VERSION_STR)));
            return false;
        }
        // Factories are asked latest first: this one comes before Qt Quick's.
        QAccessible::installFactory(accessibleItemFactory);
        return true;
    }();
    return installed;
}

bool AccessibleItem::isPasswordField() const
{
    const int echoMode = item()->property("echoMode").toInt();
    return item()->inherits("QQuickTextInput") && (echoMode == 2 || echoMode == 3); // Password, PasswordEchoOnEdit
}

bool AccessibleItem::isPlainField() const
{
    return item()->inherits("QQuickTextInput") && !textDocument();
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
    if (isPlainField()) {
        const QString shown = text(QAccessible::Value);
        return TextPieces::cut(shown, TextPieces::before(shown, offset, boundaryType), startOffset, endOffset);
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
    if (isPlainField()) {
        const QString shown = text(QAccessible::Value);
        return TextPieces::cut(shown, TextPieces::after(shown, offset, boundaryType), startOffset, endOffset);
    }
    return QAccessibleQuickItem::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString AccessibleItem::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                     int *endOffset) const
{
    if (isPasswordField()) {
        // One bullet per character: one word, no line breaks, whatever the offset.
        const QString shown = shownPassword();
        *startOffset = 0;
        *endOffset = int(shown.size());
        return shown;
    }
    if (isPlainField()) {
        const QString shown = text(QAccessible::Value);
        return TextPieces::cut(shown, TextPieces::at(shown, offset, boundaryType), startOffset, endOffset);
    }
    return QAccessibleQuickItem::textAtOffset(offset, boundaryType, startOffset, endOffset);
}
