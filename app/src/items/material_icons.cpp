#include "material_icons.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

namespace {
// Developer diagnostics of this unit, on standard error (see the README for turning on its
// debug lines).
Q_LOGGING_CATEGORY(lcIcons, "contratos.icons", QtInfoMsg)
} // namespace

namespace {
QString &family()
{
    static QString name;
    return name;
}
} // namespace

MaterialIcons *MaterialIcons::instance()
{
    static MaterialIcons *icons = new MaterialIcons();
    return icons;
}

MaterialIcons *MaterialIcons::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

bool MaterialIcons::loadFont()
{
    if (!family().isEmpty())
        return true;
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCWarning(lcIcons) << "the bundled icon font could not be loaded: icons show as empty text";
        return false;
    }
    family() = families.first();
    return true;
}

QString MaterialIcons::fontFamily() const
{
    return family();
}

unsigned MaterialIcons::codePoint(const QString &name)
{
    const QByteArray key = name.toLatin1();
    const MaterialIconEntry *begin = kMaterialIconTable;
    const MaterialIconEntry *end = kMaterialIconTable + kMaterialIconCount;
    const MaterialIconEntry *found = std::lower_bound(
        begin, end, key,
        [](const MaterialIconEntry &entry, const QByteArray &k) { return std::strcmp(entry.name, k.constData()) < 0; });
    if (found == end || key != found->name)
        return 0;
    return found->codePoint;
}

QString MaterialIcons::glyph(const QString &name)
{
    const unsigned point = codePoint(name);
    if (point == 0)
        return QString();
    const char32_t ucs4 = point;
    return QString::fromUcs4(&ucs4, 1);
}
