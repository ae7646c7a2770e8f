// The preference file. An even first byte: the rest are a user's id, user name, first and last
// names, written at a login, written to disk, and read back by a new store at the next start,
// which must give the same user. An odd first byte: the rest is the file as found on disk, from
// which the start-up routing must rebuild a session or none, never something in between.

#include "fuzz_support.h"

#include "preference_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

namespace {

QString storeFile()
{
    // In memory when the system offers it: the store writes its file on every input.
    static const QString parent = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                            : QDir::tempPath();
    static QTemporaryDir folder(parent + QStringLiteral("/fuzz_preferences-XXXXXX"));
    FUZZ_CHECK(folder.isValid());
    return folder.filePath(QStringLiteral("preferences.ini"));
}

// Ends the store of the last start (what it holds is written out first).
void closeStore()
{
    PreferenceStore::useFile(QString());
}

// A fresh store over the file, as at the next start of the app.
PreferenceStore *reopen()
{
    closeStore();
    PreferenceStore::useFile(storeFile());
    return PreferenceStore::open();
}

void loginSurvivesRestart(const std::uint8_t *data, std::size_t size)
{
    qint64 id = 0;
    if (size >= 8) {
        std::memcpy(&id, data, 8);
        data += 8;
        size -= 8;
    }
    const QList<QString> texts = fuzzsupport::textsOf(data, size, 3);
    // The names come from a JSON answer, which cannot carry a lone surrogate.
    const User user(id, QString::fromUtf8(texts.at(1).toUtf8()), QString::fromUtf8(texts.at(0).toUtf8()),
                    QString::fromUtf8(texts.at(2).toUtf8()));

    closeStore();
    QFile::remove(storeFile());
    PreferenceStore *store = reopen();
    FUZZ_CHECK(store);
    store->writeLogin(user);
    store->settings().sync();
    FUZZ_CHECK(store->settings().status() == QSettings::NoError);

    store = reopen();
    FUZZ_CHECK(store);
    const std::optional<ResultLogin> session = store->storedSession();
    FUZZ_CHECK(session.has_value());
    FUZZ_CHECK(session->result() == 1 && session->message() == QStringLiteral("WAS LOGGED PREVIOUS"));
    FUZZ_CHECK(session->data() == user);
}

void fileFoundOnDisk(const std::uint8_t *data, std::size_t size)
{
    closeStore();
    {
        QFile file(storeFile());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // A file with values in Qt's binary form is set aside by the store before QSettings reads it.
    QFile::remove(storeFile() + QStringLiteral(".damaged"));
    PreferenceStore *store = reopen();
    if (!store)
        return; // a file the store cannot read is treated as no session by the caller
    const std::optional<ResultLogin> session = store->storedSession();
    if (!session)
        return;
    FUZZ_CHECK(session->isAccepted() && session->message() == QStringLiteral("WAS LOGGED PREVIOUS"));
    FUZZ_CHECK(session->data().hasUsersystemid() && session->data().hasName() && session->data().hasUsername()
               && session->data().hasLastname());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        fileFoundOnDisk(data + 1, size - 1);
    else
        loginSurvivesRestart(data + 1, size - 1);
    return 0;
}
