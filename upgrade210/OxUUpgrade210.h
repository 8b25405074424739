#pragma once

#include <QString>
#include <QStringList>

#include <functional>

constexpr quint32 OxUpgrade210FromVersion = (2u << 16) | 1u;
constexpr quint32 OxUpgrade210ToVersion = (2u << 16) | 2u;

// What the checks before a conversion found.
enum TOxUpgrade210State {
    u210Ready,
    // KeywordExtns is there already: a run was interrupted or done before.
    u210PartlyUpgraded,
    u210MissingTables,
    u210WrongVersion,
    u210Encrypted,
};

struct TOxUpgrade210Check {
    TOxUpgrade210State State = u210MissingTables;
    quint32 Version = 0;
    // The text shown to the user: a refusal, or for u210PartlyUpgraded the question.
    QString Message;
};

// The database file of a repository folder.
QString OxUpgrade210DatabaseFile(const QString& folder);
TOxUpgrade210Check OxCheckUpgrade210Database(const QString& folder);

struct TOxUpgrade210Counts {
    int Rows = 0;
    int Converted = 0;
    // Connections to a keyword that no longer exists.
    int MissingKeywords = 0;
    // Connections an earlier run converted already.
    int AlreadyConverted = 0;
};

// Turns every keyword connection of the folder's database into a keyword
// extension, 100 rows a transaction with a full sync, one time stamp for the
// run, then stamps Items 2.2. A connection whose item already has an
// extension for the keyword is not converted again. A failure rolls back the
// open batch and passes on; the batches committed before stay. step is told
// (done, total) after each row.
TOxUpgrade210Counts OxConvertKeywordConnections(
    const QString& folder, const std::function<void(int done, int total)>& step = {});

// The folder named by the "udbdir" option; empty when the command line is
// refused (the reader shows why) or names none.
QString OxUpgrade210FolderOption(const QStringList& arguments, QString* error = nullptr);
