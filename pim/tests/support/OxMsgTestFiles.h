#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class TOxScopedEnvironment;

// Outlook message files for tests, made by libgsf's own command-line tool
// (`gsf createole`) from a folder tree the test writes, and read back by
// python3's olefile, so neither end is our own reader or writer.

struct TOxMsgTestEntry {
    // "/" separates storages: "__attach_version1.0_#00000000/__substg1.0_3701000D/...".
    QString Path;
    QByteArray Bytes;
    // An empty storage instead of a stream.
    bool Storage = false;
};

// Writes the entries as a tree under a folder beside the file and packs it;
// false with the tool's output when it fails.
bool OxMakeMsgWithGsf(const QString& file, const QList<TOxMsgTestEntry>& entries, QString* error = nullptr);

// Text property values as a message file stores them.
QByteArray OxMsgUnicode(const QString& text);
// A "__properties_version1.0" stream: the header (32 top level, 24 embedded
// message, 8 attachment) and one entry per fixed-size value.
QByteArray OxMsgPropsStream(int headerSize, const QList<QPair<quint32, quint64>>& values);
// "__substg1.0_" + the tag in eight upper-case hexadecimal digits.
QString OxMsgSubstg(quint32 tag);
// FILETIME of a UTC date-time text "yyyy-MM-dd hh:mm:ss".
quint64 OxMsgFileTime(const QString& utc);

// What olefile reads: the root's class id (upper case, no braces) on the
// first line, then "<path> <size>" per stream, "/" between storages.
std::optional<QByteArray> OxOlefileListing(const QString& file);

// A per-user temporary folder of the test's own (TMPDIR set, XDG_RUNTIME_DIR
// emptied), for tests that list what lands there.
class TOxOwnTmpDir {
public:
    TOxOwnTmpDir();
    ~TOxOwnTmpDir();
    bool IsValid() const { return FDir.isValid(); }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TOxScopedEnvironment> FTmp;
    std::unique_ptr<TOxScopedEnvironment> FRuntime;
};
