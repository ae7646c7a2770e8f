#pragma once
// Texts derived from a contract row for its document: the store address, the progress text of
// the availability check and the name under which a downloaded document is shared.

#include <QString>

namespace contractdocument {

// base "/" path, with every "/" of the path turned into a backslash.
QString documentAddress(const QString &baseURLDocuments, const QString &path);

// "Consultando documento:\n" and the applicant's characters at positions 1 to 29 (fewer when
// the name is shorter; a surrogate pair is never cut in half).
QString progressText(const QString &applicant);

// The part of the address after its last backslash; without a backslash, the last segment of the
// address path. A name that is empty, "." or "..", or holds a path separator, becomes
// "documento.pdf", so the file always lands directly inside the folder it is written to.
QString shareFileName(const QString &documentUrl);

// "Compartido " and the file name.
QString shareText(const QString &fileName);

// What the desktop's e-mail helper gets. It builds a command line for the mail program from the
// attachment's name and the subject, where a quote, a comma, a semicolon or a leading dash would
// be read as syntax; so every character that is syntax on a command line, in a mailto address or
// in a mail header (quotes, separators, path separators, shell and URL punctuation, control and
// format characters, and blanks in the name) becomes "_", one for one. Letters of any script stay
// ("Peña" reaches the mail as it is). A name never starts with "." or "-".
QString mailSafeName(const QString &fileName);
QString mailSafeText(const QString &text);

} // namespace contractdocument
