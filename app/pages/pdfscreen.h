#pragma once
// State of the document viewer: loads the document through the download cache and shares it.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class PDFScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString documentUrl READ documentUrl WRITE setDocumentUrl NOTIFY documentUrlChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Local file the viewer component reads, set once the download cache has the document.
    Q_PROPERTY(QUrl documentSource READ documentSource NOTIFY documentSourceChanged)

public:
    explicit PDFScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString documentUrl() const { return m_documentUrl; }
    void setDocumentUrl(const QString &url);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isLoading() const { return m_isLoading; }
    QUrl documentSource() const { return m_documentSource; }

    Q_INVOKABLE void loadDocument();
    // The viewer component reports that it has read the document (its page count is known).
    Q_INVOKABLE void documentLoaded();
    // Downloads the document anew, writes it to the temporary folder and hands it to the share
    // service. Failures share nothing and show nothing.
    Q_INVOKABLE void shareFile();

signals:
    void documentUrlChanged();
    void titleChanged();
    void isLoadingChanged();
    void documentSourceChanged();
    // A share run has ended; `shared` tells whether the file reached the share service.
    void shareFinished(bool shared);

private:
    QString m_documentUrl;
    QString m_title;
    bool m_isLoading = true;
    QUrl m_documentSource;
};
