// Walks through every screen and dialog of the app against the demo server and saves a picture
// of each, at each window size asked for:
//   screenshot_tour [--check] <folder> [WIDTHxHEIGHT ...]     (default sizes: 360x640 1280x800)
// Pictures go to <folder>/<WIDTH>x<HEIGHT>/NN-name.png. With --check every picture must also have
// the window's size in device pixels and show something (not one flat colour); the run fails
// otherwise, and when a step of the tour fails. `make screenshots` runs it; so does the CTest
// entry test_screenshots, with --check.
#include "app_fixture.h"

#include "message_box.h"
#include "share_service.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QTest>

#include <cstdio>

namespace {

const QString kLoginPath = QStringLiteral("/api/Auth/Login");
const QString kSearchPath = QStringLiteral("/api/ContratosAdh/GetContracts");

// What makes a picture worth keeping: the window's size, and more than a flat fill. The most
// common colour may cover most of a sparse screen, but not all of it, and a real screen has text
// and pictures in more than a handful of colours.
QString pictureProblem(const QImage &image, const QSize &expected)
{
    if (image.isNull())
        return QStringLiteral("no picture");
    if (image.size() != expected)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(image.width())
            .arg(image.height())
            .arg(expected.width())
            .arg(expected.height());
    QHash<QRgb, qsizetype> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++colours[line[x]];
    }
    qsizetype commonest = 0;
    for (const qsizetype count : std::as_const(colours))
        commonest = std::max(commonest, count);
    const qsizetype pixels = qsizetype(rgb.width()) * rgb.height();
    if (colours.size() < 16 || commonest > pixels * 99 / 100)
        return QStringLiteral("blank: %1 colours, the commonest on %2% of it")
            .arg(colours.size())
            .arg(100 * commonest / pixels);
    return QString();
}

class Tour
{
public:
    Tour(const QString &folder, const QSize &size, bool check) : m_folder(folder), m_size(size), m_check(check)
    {
        QDir().mkpath(m_folder);
    }

    bool ok() const { return m_ok; }

    // Records the outcome of one step of the tour.
    void step(bool done, const char *what)
    {
        if (!done)
            std::printf("FAILED step: %s (%dx%d)\n", what, m_size.width(), m_size.height());
        m_ok = m_ok && done;
    }

    // Starts the app at the tour's size; `signedIn`: on the home shell with its lists loaded.
    bool start(AppFixture &app, bool signedIn = false)
    {
        if (!(signedIn ? app.startSignedIn() : app.start()))
            return false;
        app.window()->resize(m_size);
        return QTest::qWaitFor([&] { return app.window()->contentItem()->size() == QSizeF(m_size); });
    }

    void save(AppFixture &app, const QString &name)
    {
        QTest::qWait(450); // let transitions, the logo's bounce and the chart's bars settle
        const QImage image = app.window()->grabWindow();
        const QString path = QDir(m_folder).filePath(
            QStringLiteral("%1-%2.png").arg(++m_count, 2, 10, QLatin1Char('0')).arg(name));
        const bool saved = !image.isNull() && image.save(path);
        const qreal ratio = app.window()->effectiveDevicePixelRatio();
        const QString problem = m_check ? pictureProblem(image, m_size * ratio) : QString();
        std::printf("%s %s%s%s\n", saved && problem.isEmpty() ? "saved" : "FAILED", qPrintable(path),
                    problem.isEmpty() ? "" : ": ", qPrintable(problem));
        m_ok = m_ok && saved && problem.isEmpty();
    }

    // A window of its own (the system's print dialog): its picture, which must show something.
    void saveWidget(QWidget *widget, const QString &name)
    {
        QTest::qWait(450);
        const QImage image = widget->grab().toImage();
        const QString path = QDir(m_folder).filePath(
            QStringLiteral("%1-%2.png").arg(++m_count, 2, 10, QLatin1Char('0')).arg(name));
        const bool saved = !image.isNull() && image.save(path);
        const QString problem = m_check ? pictureProblem(image, image.size()) : QString();
        std::printf("%s %s%s%s\n", saved && problem.isEmpty() ? "saved" : "FAILED", qPrintable(path),
                    problem.isEmpty() ? "" : ": ", qPrintable(problem));
        m_ok = m_ok && saved && problem.isEmpty();
    }

    // Presses the control, keeps a picture of the progress dialog that follows and one of the
    // error box that ends it, then closes the box.
    void progressThenError(AppFixture &app, const QString &control, const QString &progressPicture,
                           const QString &errorPicture)
    {
        UiDriver &ui = app.ui();
        step(ui.click(control), qPrintable(control));
        step(ui.waitForDialog(QStringLiteral("progressDialog")) != nullptr, qPrintable(progressPicture));
        save(app, progressPicture);
        step(ui.waitForDialog(QStringLiteral("errorDialog"), 10000) != nullptr, qPrintable(errorPicture));
        save(app, errorPicture);
        step(ui.click(QStringLiteral("errorDialogButton")) && ui.waitGone(QStringLiteral("errorDialog")), "close");
    }

private:
    QString m_folder;
    QSize m_size;
    bool m_check;
    bool m_ok = true;
    int m_count = 0;
};

void tourOfTheLogin(Tour &tour)
{
    AppFixture app(1500);
    DemoResponse slow = DemoResponse::json(200, R"({"result":0,"data":{},"message":""})");
    slow.delayMs = 1500;
    app.server().script(kLoginPath, slow, 1);
    app.server().script(kLoginPath, DemoResponse::json(500, "{}"), 1);
    UiDriver &ui = app.ui();
    tour.step(tour.start(app), "start");
    tour.save(app, QStringLiteral("splash"));
    tour.step(app.waitForScreen(QStringLiteral("loginPage")), "login screen");
    tour.save(app, QStringLiteral("login"));
    tour.step(ui.enterText(QStringLiteral("userField"), QStringLiteral("demo")), "type the user");
    tour.step(ui.enterText(QStringLiteral("passwordField"), QStringLiteral("equivocada")), "type the password");
    tour.progressThenError(app, QStringLiteral("loginButton"), QStringLiteral("login-progress"),
                           QStringLiteral("login-refused"));
    tour.step(ui.click(QStringLiteral("loginButton")), "sign in again");
    tour.step(ui.waitForDialog(QStringLiteral("errorDialog"), 10000) != nullptr, "server error");
    tour.save(app, QStringLiteral("login-server-error"));
}

void tourOfTheHome(Tour &tour)
{
    AppFixture app;
    UiDriver &ui = app.ui();
    tour.step(tour.start(app, true), "start signed in");
    tour.save(app, QStringLiteral("home-adhesion"));

    tour.step(ui.click(QStringLiteral("customerCombo")), "open the customers");
    tour.save(app, QStringLiteral("customer-list"));
    tour.step(ui.chooseComboEntry(QStringLiteral("customerCombo"), 0), "choose a customer");

    DemoResponse slow = DemoResponse::json(500, "{}");
    slow.delayMs = 1500;
    app.server().script(kSearchPath, slow, 1);
    tour.progressThenError(app, QStringLiteral("searchButton"), QStringLiteral("search-progress"),
                           QStringLiteral("search-error"));

    tour.step(ui.enterText(QStringLiteral("cedulaField"), QStringLiteral("ANA")), "free text");
    tour.step(ui.click(QStringLiteral("searchButton")), "search again");
    tour.step(QTest::qWaitFor([&] { return ui.find("contractRow_0") != nullptr; })
                  && ui.waitGone(QStringLiteral("progressDialog")),
              "rows");
    tour.save(app, QStringLiteral("search-results"));

    tour.step(ui.click(QStringLiteral("contractRow_0")), "open a document");
    tour.step(app.waitForScreen(QStringLiteral("pdfScreen")), "viewer");
    tour.step(
        QTest::qWaitFor([&] { return ui.text(QStringLiteral("pageIndicator")) == QStringLiteral("1 / 3"); }, 10000),
        "pages");
    tour.save(app, QStringLiteral("viewer"));
    tour.step(ui.click(QStringLiteral("findButton")) && ui.waitFor(QStringLiteral("findBar")), "find");
    ui.typeText(QStringLiteral("solicitante"));
    tour.step(QTest::qWaitFor([&] { return ui.text(QStringLiteral("findStatus")).startsWith(QStringLiteral("1 de")); },
                              10000),
              "matches");
    tour.save(app, QStringLiteral("viewer-find"));
    ui.pressKey(Qt::Key_Escape);
    tour.step(ui.waitGone(QStringLiteral("findBar")), "close the find field");
    ui.pressKey(Qt::Key_A, Qt::ControlModifier);
    tour.step(QTest::qWaitFor(
                  [&] { return ui.find(QStringLiteral("textSelection"))->property("hasSelection").toBool(); }, 10000),
              "a selection");
    tour.save(app, QStringLiteral("viewer-selection"));
    // The system's print dialog is modal and a window of its own: its picture is taken while it is
    // open, then it is cancelled.
    bool printDialogSeen = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        poll.stop();
        tour.saveWidget(dialog, QStringLiteral("print-dialog"));
        printDialogSeen = true;
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    poll.start();
    tour.step(ui.click(QStringLiteral("printButton")), "print");
    tour.step(QTest::qWaitFor([&] { return printDialogSeen; }, 10000), "print dialog");
    tour.step(ui.click(QStringLiteral("pageJump")) && ui.waitForDialog(QStringLiteral("pageJumpPopup")), "page picker");
    tour.save(app, QStringLiteral("viewer-page-picker"));
    ui.pressKey(Qt::Key_Escape);
    tour.step(ui.waitGone(QStringLiteral("pageJumpPopup")), "close the picker");
    tour.step(ui.click(QStringLiteral("shareButton")) && ui.waitForDialog(QStringLiteral("shareSheet"), 10000),
              "share");
    tour.save(app, QStringLiteral("share-sheet"));
    ui.pressKey(Qt::Key_Escape);
    tour.step(ui.waitGone(QStringLiteral("shareSheet")), "close the sheet");

    // The same row again, its document gone from the store meanwhile.
    tour.step(ui.click(QStringLiteral("pdfBack")) && app.waitForScreen(QStringLiteral("homePage")), "back");
    const QList<DemoRequest> gets = app.server().requests();
    QString documentPath;
    for (const DemoRequest &request : gets) {
        if (request.method == "GET")
            documentPath = request.path;
    }
    DemoResponse missing = DemoResponse::notFound();
    missing.delayMs = 1500;
    app.server().script(documentPath, missing, 1);
    tour.step(!documentPath.isEmpty(), "the document's address");
    tour.progressThenError(app, QStringLiteral("contractRow_0"), QStringLiteral("document-progress"),
                           QStringLiteral("document-missing"));

    tour.step(ui.click(QStringLiteral("tabTerminacion")) && ui.waitFor(QStringLiteral("terminacionPage")),
              "termination");
    tour.step(QTest::qWaitFor([&] { return ui.find("customerCombo")->property("count").toInt() == 3; }), "lists");
    tour.save(app, QStringLiteral("home-terminacion"));
    tour.step(ui.click(QStringLiteral("tabEstadisticas")) && ui.waitFor(QStringLiteral("statisticsPage")),
              "statistics");
    tour.save(app, QStringLiteral("statistics"));
    tour.step(ui.click(QStringLiteral("menuButton")) && ui.waitForDialog(QStringLiteral("drawer")), "drawer");
    tour.save(app, QStringLiteral("drawer"));
    tour.step(ui.click(QStringLiteral("drawerSignOut")) && ui.waitForDialog(QStringLiteral("signOutDialog")),
              "sign out");
    tour.save(app, QStringLiteral("sign-out-confirmation"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool check = arguments.removeAll(QStringLiteral("--check")) > 0;
    const QString folder = arguments.isEmpty() ? QStringLiteral("screenshots") : arguments.takeFirst();
    QList<QSize> sizes;
    for (const QString &text : std::as_const(arguments)) {
        const QStringList parts = text.split(QLatin1Char('x'));
        const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
        if (size.isEmpty()) {
            std::fprintf(stderr, "screenshot_tour: not a size: %s\n", qPrintable(text));
            return 2;
        }
        sizes << size;
    }
    if (sizes.isEmpty())
        sizes = {QSize(360, 640), QSize(1280, 800)};

    // The app's cache and temporary folders: documents the tour opens go there, not to the home.
    const QTemporaryDir folders;
    if (!folders.isValid()) {
        std::fprintf(stderr, "screenshot_tour: no temporary folder\n");
        return 2;
    }
    AppFixture::useFoldersIn(folders);
    // The desktop's own share sheet, not a platform share service.
    ShareService::setCurrent(nullptr);
    bool ok = true;
    for (const QSize &size : std::as_const(sizes)) {
        Tour tour(QDir(folder).filePath(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())), size, check);
        tourOfTheLogin(tour);
        tourOfTheHome(tour);
        MessageBox::instance()->reset();
        ok = ok && tour.ok();
    }
    std::printf("%s\n", ok ? "screenshot tour: done" : "screenshot tour: some steps failed");
    return ok ? 0 : 1;
}
