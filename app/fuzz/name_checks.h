#pragma once
// Properties of the texts derived from a contract row for its document, shared by the targets
// that reach them: the document address, the availability check's progress text, the name
// under which a share writes the downloaded file into the temporary folder, and the name and
// subject the e-mail helper gets.

#include "fuzz_support.h"

#include "contract_document.h"

#include <QDir>
#include <QString>

#include <algorithm>

namespace namechecks {

// base "/" and the path with every "/" turned into a backslash; nothing else changes.
inline void checkDocumentAddress(const QString &base, const QString &path, const QString &address)
{
    FUZZ_CHECK(address.startsWith(base + u'/'));
    const QString rest = address.mid(base.size() + 1);
    FUZZ_CHECK(!rest.contains(u'/'));
    FUZZ_CHECK(rest.size() == path.size());
    QString back = rest;
    back.replace(u'\\', u'/');
    QString expected = path;
    expected.replace(u'\\', u'/');
    FUZZ_CHECK(back == expected);
}

// The fixed lead and the applicant's characters at positions 1 to 29, without a half of a
// surrogate pair at either end.
inline void checkProgressText(const QString &applicant)
{
    const QString lead = QStringLiteral("Consultando documento:\n");
    const QString text = contractdocument::progressText(applicant);
    FUZZ_CHECK(text.startsWith(lead));
    const QString part = text.mid(lead.size());
    FUZZ_CHECK(part.size() <= 29);
    // The part starts at position 1, or at 2 when position 1 held the second half of a pair.
    const qsizetype at = applicant.mid(1, part.size()) == part ? 1 : 2;
    FUZZ_CHECK(applicant.mid(at, part.size()) == part && at + part.size() <= 30);
    if (fuzzsupport::wellFormed(applicant))
        FUZZ_CHECK(fuzzsupport::wellFormed(part));
    if (applicant.size() >= 30 && fuzzsupport::wellFormed(applicant))
        FUZZ_CHECK(part.size() >= 27); // at most one unit dropped at each end
}

// The name always lands directly inside the folder it is written to, and is the part after the
// last backslash whenever that part is itself a usable name.
inline void checkShareName(const QString &documentUrl)
{
    const QString name = contractdocument::shareFileName(documentUrl);
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != QStringLiteral(".") && name != QStringLiteral(".."));
    FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0)));
    const QString folder = QStringLiteral("/tmp/share");
    FUZZ_CHECK(QDir::cleanPath(folder + u'/' + name) == folder + u'/' + name);
    FUZZ_CHECK(contractdocument::shareText(name) == QStringLiteral("Compartido ") + name);

    // What the e-mail helper gets: no character that a command line, a mailto address or a mail
    // header reads as syntax, one for each of the name's (letters kept), and a name that no
    // program takes for an option or a hidden file.
    const auto safe = [](const QString &text, bool blanks) {
        return std::all_of(text.cbegin(), text.cend(), [blanks](QChar c) {
            const QChar::Category category = c.category();
            return !QStringLiteral("\"'`,;:/\\$&|<>()[]{}*?!~#%=+^").contains(c) && category != QChar::Other_Control
                && category != QChar::Other_Format && (blanks ? c == u' ' || !c.isSpace() : !c.isSpace());
        });
    };
    const QString mailName = contractdocument::mailSafeName(name);
    FUZZ_CHECK(mailName.size() == name.size() && safe(mailName, false));
    for (qsizetype i = 0; i < name.size(); ++i) // letters reach the mail as they are
        FUZZ_CHECK(!name.at(i).isLetterOrNumber() || mailName.at(i) == name.at(i));
    FUZZ_CHECK(mailName.front() != u'.' && mailName.front() != u'-');
    const QString subject = contractdocument::mailSafeText(contractdocument::shareText(name));
    FUZZ_CHECK(subject.size() == name.size() + 11 && safe(subject, true) && subject.startsWith(u"Compartido "));

    const qsizetype backslash = documentUrl.lastIndexOf(u'\\');
    if (backslash < 0)
        return;
    const QString tail = documentUrl.mid(backslash + 1);
    if (!tail.isEmpty() && tail != QStringLiteral(".") && tail != QStringLiteral("..") && !tail.contains(u'/')
        && !tail.contains(QChar(0)))
        FUZZ_CHECK(name == tail);
}

} // namespace namechecks
