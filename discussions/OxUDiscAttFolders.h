#pragma once

#include <QString>
#include <QStringList>

// The attachment folders of one post editor: each new post or reply set up
// in it gets a folder named by a new GUID under "TempAttFiles" of the
// temporary folder, and every folder made is removed with the editor (not
// only the last), so no copy of the user's files stays behind.
class TOxDiscAttFolders {
public:
    explicit TOxDiscAttFolders(const QString& tempRoot);
    ~TOxDiscAttFolders();
    TOxDiscAttFolders(const TOxDiscAttFolders&) = delete;
    TOxDiscAttFolders& operator=(const TOxDiscAttFolders&) = delete;

    // Makes the next folder and makes it current; raises code 10001 when it
    // cannot be made.
    QString NewFolder();
    QString Current() const { return FCurrent; }
    QStringList Made() const { return FMade; }
    // Copies the file into the current folder under its own name, never over
    // one there; false with the system's reason. A missing file adds nothing.
    bool AddFile(const QString& path, QString& error);
    // Deletes the file of the name from the current folder.
    bool RemoveFile(const QString& name);
    // Every folder made, with what it holds.
    void RemoveAll();

private:
    QString FRoot;
    QString FCurrent;
    QStringList FMade;
};
