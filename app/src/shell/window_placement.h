#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRect>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Keeps the app window's size and position between runs on a desktop. The placement is read
// from the preference store (group "window": x, y, width, height, maximized) when the window is
// created, before it is first shown, and written back once the user has moved, resized,
// maximized or restored the window and it has rested (kRestMs), or at the latest when the window
// closes: a drag rewrites the preference file once, not at every step. A placement saved on a screen that is gone, or larger than
// the screen now, is fitted inside the screen it overlaps most. Phones give every app the whole
// screen: there the window is left as the platform makes it.
class WindowPlacement : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit WindowPlacement(QObject *parent = nullptr);
    ~WindowPlacement() override;

    // How long the window keeps still before its placement is written.
    static constexpr int kRestMs = 400;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    void classBegin() override {}
    void componentComplete() override;

    // Whether this platform keeps window placements (desktops do, phones do not).
    static constexpr bool kRemembers =
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
        false;
#else
        true;
#endif

    // Where a saved rectangle goes on screens with these available areas: inside the area it
    // overlaps most (the first area when it overlaps none), its size bounded by that area.
    static QRect fitToScreens(const QRect &saved, const QList<QRect> &availableAreas);

signals:
    void windowChanged();

private:
    void restore();
    // Notes the window's placement as it is now; written once it has rested.
    void note();
    // Writes a noted placement, if one waits.
    void write();

    struct Placement
    {
        QRect geometry; // empty: maximized, full screen or minimized (the size as left is kept)
        bool maximized = false;
    };

    QPointer<QWindow> m_window;
    bool m_restored = false;
    std::optional<Placement> m_noted;
    QTimer m_rest;
};
