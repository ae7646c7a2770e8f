#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// What the app's items tell an assistive tool: Qt Quick's own accessibility interface, with
// corrections for Qt 6.4:
// - a control that is disabled says so (Qt Quick reports every item as enabled);
// - a password field has a name: Qt hides the name of every password field, so the field gives
//   it as its `labelText` property (the text of the label it stands under);
// - a password field's text is read as one bullet per character, as it is shown, never as the
//   characters typed (Qt hands out the typed password to any tool that asks);
// - a single-line field answers for the character, word, sentence and line around any offset
//   (Qt 6.4's answer never returns for a word or a sentence at the end of the text): see
//   TextPieces;
// - a dialog whose content is a text is described by that text, so it is announced with its
//   title (QML cannot set accessibility properties on a popup in Qt 6.4).
//
// The class derives from a private class of Qt Quick, whose layout is that of the Qt it was
// built against: it serves only under that very Qt (the Debian package depends on that exact
// ABI), and only the items it corrects (controls, text fields, popups). Other items, and every
// item under another Qt, get Qt's own interfaces.
class AccessibleItem : public QAccessibleQuickItem
{
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item) {}

    // Installs the factory once per process when the running Qt is the one the app was built
    // against; false (and Qt's own interfaces) otherwise.
    static bool install();
    // Whether a Qt of this version (as qVersion() gives it) is the one the app was built against.
    static bool servesQtVersion(const char *version);
    // The class names the factory answers for (the most derived class of Qt's own that it
    // corrects); Qt asks for the most derived class first.
    static bool correctsClass(const QString &className);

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
    // A text input without a text document: its pieces come from TextPieces.
    bool isPlainField() const;
    QString shownPassword() const;
};
