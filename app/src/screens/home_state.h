#pragma once

#include "result_login.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// State of the home shell: the login result, the selected tab and the sign-out confirmation.
class HomeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ResultLogin resultLogin READ resultLogin WRITE setResultLogin NOTIFY resultLoginChanged)
    Q_PROPERTY(QString title READ title NOTIFY resultLoginChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool confirmationOpen READ confirmationOpen NOTIFY confirmationOpenChanged)

public:
    explicit HomeState(QObject *parent = nullptr);

    ResultLogin resultLogin() const { return m_resultLogin; }
    void setResultLogin(const ResultLogin &result);
    QString title() const;

    int currentIndex() const { return m_currentIndex; }
    // Selecting the tab already shown leaves its screen as it is.
    void setCurrentIndex(int index);

    bool confirmationOpen() const { return m_confirmationOpen; }

    // The name of a tab's screen: 0 adhesion, 1 termination, anything else statistics. The home
    // view (Home.qml) shows the same choice with its own components.
    static QString getPage(int index);

    Q_INVOKABLE void showAlertDialog(); // opens the sign-out confirmation
    Q_INVOKABLE void returnToPage();    // closes it, nothing else changes
    Q_INVOKABLE void closeSession();    // confirmed: sign out, forget the documents, show the splash screen

    // Marks the stored user as signed out ("LOGGED" false, then "WHEN").
    static void releaseSession();
    // Removes every document the signed-in user looked at or shared from the disk: the next person
    // at the same desktop finds nothing of the last one's contracts.
    static void forgetDocuments();

signals:
    void resultLoginChanged();
    void currentIndexChanged();
    void confirmationOpenChanged();

private:
    void setConfirmationOpen(bool open);

    ResultLogin m_resultLogin;
    int m_currentIndex = 0;
    bool m_confirmationOpen = false;
};
