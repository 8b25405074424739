#pragma once

#include "OxUPrompt.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;

// What the lock, check-in and content commands share about working files:
// their questions (the arrow cursor while one shows), and the checks that run
// before anything below the working folder is made, written or deleted.

// The hourglass for a run; a question shows the arrow meanwhile.
class TOxWorkBusyCursor {
public:
    TOxWorkBusyCursor();
    ~TOxWorkBusyCursor();
    TOxWorkBusyCursor(const TOxWorkBusyCursor&) = delete;
    TOxWorkBusyCursor& operator=(const TOxWorkBusyCursor&) = delete;
};

int OxWorkAsk(const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons);
// A question with Yes, No and Yes to All: true to go on (Yes, Yes to All),
// Yes to All also setting all; false for No or a closed box.
bool OxWorkAskGoOn(const QString& text, TOxMsgDlgType type, bool& all);
// "Access denied to item ..., skip it and continue?" of the lock and content runs.
QString OxAccessDeniedSkipText(const QString& caption);
// Each "%s" or "%d" of the text takes the next argument as it stands.
QString OxWorkFormat(const QString& text, std::initializer_list<QString> args);
// The text of the last failed system call.
QString OxLastSystemMessage();

// A file item whose content the repository keeps (not a reference to a file
// or page elsewhere).
bool OxIsStoredFileItem(const std::shared_ptr<IOxCvItem>& item);
// No write permission for anybody (the working files' read-only attribute).
bool OxFileIsReadOnly(const QString& path);

// The relationship's working file, checked and with its folder made: the
// repository must name a working folder; each part below it must be a file
// name (CheckPathParts) reached without a symbolic link; the whole path at
// most 260 characters. A refusal tells the user ("Error <verb> file ...")
// and answers false before anything touches the disk.
bool OxPrepareWorkingFile(const std::shared_ptr<IOxCvRelationship>& relationship, const QString& verb, QString& path);
// Whether the path lies inside the working folder of the repository, so a
// lock's stored path from a shared repository never reaches elsewhere.
bool OxIsInWorkingFolder(const QString& reposId, const QString& path);
// Removes the file (a symbolic link itself, never its target).
bool OxRemoveWorkingFile(const QString& path);
// The stored content into a new file at the path (an existing one is
// replaced), never executable, with the item's last-access and last-write
// times (a file's creation time cannot be set on Linux), read-only when asked.
void OxWriteWorkingFile(const std::shared_ptr<IOxCvItem>& item, const QString& path, bool readOnly);
// A file the desktop would run rather than show: a desktop entry, a script,
// a program, or one marked executable.
bool OxDesktopWouldRun(const QString& path);
