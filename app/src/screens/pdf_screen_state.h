#pragma once
// State of the document viewer: loads the document through the download cache and shares it.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class PdfTileRenderer;

class PDFScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString documentUrl READ documentUrl WRITE setDocumentUrl NOTIFY documentUrlChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The document the pages are drawn from (its PdfTileRenderer); it lives as long as this state.
    Q_PROPERTY(QObject *document READ document CONSTANT)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageCountChanged)
    // Empty while the document loads or shows; the Spanish reason once it cannot be opened
    // (no answer, a cut-off body, a file that is no readable document).
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)
    // Magnification of the pages: 1 fits the page width to the screen; up to kMaxZoom.
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // Every page turned by this many quarter turns clockwise (0 to 3): scanned contracts often
    // arrive sideways.
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY quarterTurnsChanged)

public:
    explicit PDFScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString documentUrl() const { return m_documentUrl; }
    void setDocumentUrl(const QString &url);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isLoading() const { return m_isLoading; }
    QObject *document() const;
    int pageCount() const;
    QString failureText() const { return m_failureText; }
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    int quarterTurns() const { return m_quarterTurns; }

    // Three times the screen width keeps small print legible on a phone. (Only the visible part of
    // a page is drawn, so the magnification costs no more memory than the fitted width.)
    static constexpr qreal kMaxZoom = 3.0;
    // One notch of Ctrl+wheel.
    static constexpr qreal kWheelStep = 1.25;

    // Ctrl+wheel: `notches` steps in (positive) or out (negative).
    Q_INVOKABLE void zoomByWheel(qreal notches);
    // Double tap: back to the page width.
    Q_INVOKABLE void fitWidth() { setZoom(1.0); }
    // Ctrl+R: all pages a quarter turn further clockwise.
    Q_INVOKABLE void rotate();

    static const QString openFailureText;

    // Fetches the document and reads it; loading ends once its pages are known.
    Q_INVOKABLE void loadDocument();
    // Downloads the document anew, writes it to the share folder and hands it to the share
    // service. Only a complete status-200 body is shared. A download or a file that fails, or a
    // share the platform cannot pass on, shows the document error box; a share the user cancels
    // shows nothing.
    Q_INVOKABLE void shareFile();

signals:
    void documentUrlChanged();
    void titleChanged();
    void isLoadingChanged();
    void pageCountChanged();
    void failureTextChanged();
    void zoomChanged();
    void quarterTurnsChanged();
    // A share run has ended; `shared` tells whether the file went where the user chose.
    void shareFinished(bool shared);

private:
    void endLoading();
    void failLoading();
    void shareBody(const QString &fileName, const QByteArray &body);
    void failSharing();

    QString m_documentUrl;
    QString m_title;
    bool m_isLoading = true;
    QString m_failureText;
    qreal m_zoom = 1.0;
    int m_quarterTurns = 0;
    PdfTileRenderer *m_pages;
};
