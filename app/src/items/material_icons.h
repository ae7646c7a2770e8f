#pragma once

#include "material_icon_entry.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Material Design icons by name, drawn with the icon font. The table of names and code points
// is generated at build time from the font package's CSS.
class MaterialIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static MaterialIcons *instance();
    static MaterialIcons *create(QQmlEngine *, QJSEngine *);

    // Registers the bundled icon font with the application; returns false when it cannot.
    static bool loadFont();

    // The glyph of the named icon as text; the empty text for an unknown name.
    Q_INVOKABLE static QString glyph(const QString &name);
    static unsigned codePoint(const QString &name); // 0 when unknown

    QString fontFamily() const;

private:
    // Qt 6.4 builds a default-constructible singleton itself and ignores create(); the private
    // constructor makes QML use the one instance through create().
    MaterialIcons() = default;
};
