#pragma once
// State of the document viewer: loads the document through the download cache and shares it.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QPdfDocument;

class PDFScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString documentUrl READ documentUrl WRITE setDocumentUrl NOTIFY documentUrlChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Local file the document is read from, set once the download cache has it.
    Q_PROPERTY(QUrl documentSource READ documentSource NOTIFY documentSourceChanged)
    // The QPdfDocument the pages are drawn from; it lives as long as this state.
    Q_PROPERTY(QObject *document READ document CONSTANT)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageCountChanged)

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
    QObject *document() const;
    int pageCount() const;

    // Fetches the document and reads it; loading ends once its pages are known.
    Q_INVOKABLE void loadDocument();
    // Downloads the document anew, writes it to the temporary folder and hands it to the share
    // service. Failures share nothing and show nothing.
    Q_INVOKABLE void shareFile();

signals:
    void documentUrlChanged();
    void titleChanged();
    void isLoadingChanged();
    void documentSourceChanged();
    void pageCountChanged();
    // A share run has ended; `shared` tells whether the file reached the share service.
    void shareFinished(bool shared);

private:
    QString m_documentUrl;
    QString m_title;
    bool m_isLoading = true;
    QUrl m_documentSource;
    QPdfDocument *m_document;
};
