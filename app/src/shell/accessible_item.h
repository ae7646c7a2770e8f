#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// What the app's items tell an assistive tool: Qt Quick's own accessibility interface, with
// four corrections for Qt 6.4:
// - a control that is disabled says so (Qt Quick reports every item as enabled);
// - a password field has a name: Qt hides the name of every password field, so the field gives
//   it as its `labelText` property (the text of the label it stands under);
// - a password field's text is read as one bullet per character, as it is shown, never as the
//   characters typed (Qt hands out the typed password to any tool that asks);
// - a dialog whose content is a text is described by that text, so it is announced with its
//   title (QML cannot set accessibility properties on a popup in Qt 6.4).
class AccessibleItem : public QAccessibleQuickItem
{
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item) {}

    // Serves every Qt Quick item that Qt's own factory would; installed once per process.
    static void install();

    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;

private:
    bool isPasswordField() const;
    QString shownPassword() const;
};
