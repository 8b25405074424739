#include "OxSqlite.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

const QString FirstPassword = QStringLiteral("tidewater ledger");
const QString OtherPassword = QStringLiteral("granite orchard");
const char* const ChildFileVariable = "CORVELLE_KNOWN_KEYS_FILE";
const char* const ChildPasswordVariable = "CORVELLE_KNOWN_KEYS_PASSWORD";
constexpr int ChildRefused = 3;

int OpenErrorCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxSqliteError& error) {
        return error.ErrorCode();
    }
    return SQLITE_OK;
}

// The rows a connection with that password reads, or -1 when it does not open.
qint64 RowsReadWith(const QString& fileName, const QString& password)
{
    try {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal, password);
        TOxSqliteStatement count(db, QStringLiteral("SELECT COUNT(*), SUM(LENGTH(Caption)) FROM Items"));
        return count.Step() && count.ColumnInt64(1) == count.ColumnInt64(0) * 11 ? count.ColumnInt64(0) : -2;
    } catch (const EOxSqliteError&) {
        return -1;
    }
}

void MakeFile(const QString& fileName, const QString& password, int rows)
{
    TOxSqliteDatabase db(fileName, sofReadWrite | sofCreate | sofWal, password);
    db.Exec(QStringLiteral("CREATE TABLE Items (Id INTEGER PRIMARY KEY, Caption TEXT)"));
    TOxSqliteTransaction transaction(db, stkImmediate);
    TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO Items (Caption) VALUES ('Harbour map')"));
    for (int i = 0; i < rows; ++i) {
        insert.Step();
        insert.Reset();
    }
    transaction.Commit();
}

// Run as a child of ASecondProcessOpensTheFileWithItsPasswordOnly: exits
// with ChildRefused when the password does not open the file.
TEST(OxSqliteKnownKeysChild, DISABLED_Open)
{
    const QString fileName = qEnvironmentVariable(ChildFileVariable);
    if (fileName.isEmpty())
        GTEST_SKIP() << "runs only as a child";
    const qint64 rows = RowsReadWith(fileName, qEnvironmentVariable(ChildPasswordVariable));
    if (rows == -1)
        std::_Exit(ChildRefused);
    EXPECT_EQ(rows, 300);
}

class OxSqliteKnownKeys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString FilePath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

// Once the process has opened the file, its key is known: later connections
// read every row with the same password, and any other password is refused
// as before, also after the right one was used again.
TEST_F(OxSqliteKnownKeys, AKnownKeyOpensTheFileForItsPasswordOnly)
{
    const QString fileName = FilePath("Repository.db");
    MakeFile(fileName, FirstPassword, 300);
    struct Case {
        QString Password;
        qint64 Rows;
    };
    const Case cases[] = { { FirstPassword, 300 }, { OtherPassword, -1 }, { FirstPassword + QLatin1Char(' '), -1 },
        { FirstPassword, 300 }, { FirstPassword.toUpper(), -1 }, { FirstPassword, 300 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Password.toStdString());
        EXPECT_EQ(RowsReadWith(fileName, c.Password), c.Rows);
    }
    EXPECT_EQ(OpenErrorCode([&] { TOxSqliteDatabase(fileName, sofReadWrite, OtherPassword); }) & 0xff, SQLITE_NOTADB);
}

// A file put in place under the same name (as a change of password does) has
// a salt of its own: the key known for the old file opens nothing, and each
// password opens the file it belongs to.
TEST_F(OxSqliteKnownKeys, AFileReplacedUnderItsNameIsKeyedAfresh)
{
    const QString fileName = FilePath("Repository.db");
    struct Case {
        QString NewPassword;
        int Rows;
    };
    for (const Case& c : { Case { OtherPassword, 120 }, Case { FirstPassword, 80 } }) {
        SCOPED_TRACE(c.NewPassword.toStdString());
        QFile::remove(fileName);
        MakeFile(fileName, FirstPassword, 300);
        ASSERT_EQ(RowsReadWith(fileName, FirstPassword), 300);

        const QString replacement = FilePath("Repository.db.new");
        MakeFile(replacement, c.NewPassword, c.Rows);
        {
            // Checkpointed into the file, so the rename takes everything.
            TOxSqliteDatabase db(replacement, sofReadWrite, c.NewPassword);
            db.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        ASSERT_TRUE(QFile::remove(fileName));
        QFile::remove(fileName + QStringLiteral("-wal"));
        QFile::remove(fileName + QStringLiteral("-shm"));
        ASSERT_TRUE(QFile::rename(replacement, fileName));
        QFile::remove(replacement + QStringLiteral("-wal"));
        QFile::remove(replacement + QStringLiteral("-shm"));

        EXPECT_EQ(RowsReadWith(fileName, c.NewPassword), c.Rows);
        if (c.NewPassword != FirstPassword)
            EXPECT_EQ(RowsReadWith(fileName, FirstPassword), -1);
    }
}

// The rows a connection opened with the key reads, or the error code that
// refused it.
qint64 RowsReadWithKey(const QString& fileName, const TOxSqliteKey& key)
{
    try {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal, key);
        TOxSqliteStatement count(db, QStringLiteral("SELECT COUNT(*) FROM Items WHERE Caption = 'Harbour map'"));
        return count.Step() ? count.ColumnInt64(0) : -1;
    } catch (const EOxSqliteError& error) {
        return -error.ErrorCode();
    }
}

// A connection's derived key opens its own file only, and a plain file has
// none; the same password on another file is another key (its own salt).
// Rows written through a key-opened connection read back with the password.
TEST_F(OxSqliteKnownKeys, ADerivedKeyOpensTheFileItWasDerivedFor)
{
    const QString first = FilePath("first.db");
    const QString second = FilePath("second.db");
    const QString plain = FilePath("plain.db");
    MakeFile(first, FirstPassword, 40);
    MakeFile(second, FirstPassword, 7);
    MakeFile(plain, QString(), 3);

    TOxSqliteKey firstKey;
    {
        TOxSqliteDatabase db(first, sofReadWrite, FirstPassword);
        firstKey = db.DerivedKey();
        EXPECT_TRUE(TOxSqliteDatabase(plain, sofReadWrite).DerivedKey().IsEmpty());
    }
    ASSERT_FALSE(firstKey.IsEmpty());
    const struct {
        const char* Name;
        QString File;
        TOxSqliteKey Key;
        qint64 Rows;
    } cases[] = {
        { "its file", first, firstKey, 40 },
        { "another file, same password", second, firstKey, -SQLITE_NOTADB },
        { "no key", first, TOxSqliteKey(), -SQLITE_NOTADB },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RowsReadWithKey(c.File, c.Key), c.Rows);
    }
    {
        TOxSqliteDatabase db(first, sofReadWrite | sofWal, firstKey);
        db.Exec(QStringLiteral("INSERT INTO Items (Caption) VALUES ('Harbour map')"));
    }
    EXPECT_EQ(RowsReadWith(first, FirstPassword), 41);
}

// Nothing of the key leaves the process: another process derives it from the
// password, and a wrong one is refused there too.
TEST_F(OxSqliteKnownKeys, ASecondProcessOpensTheFileWithItsPasswordOnly)
{
    OxEnsureCoreApplication();
    const QString fileName = FilePath("Repository.db");
    MakeFile(fileName, FirstPassword, 300);
    ASSERT_EQ(RowsReadWith(fileName, FirstPassword), 300);
    for (const auto& [password, exitCode] :
        { std::pair { FirstPassword, 0 }, std::pair { OtherPassword, ChildRefused } }) {
        SCOPED_TRACE(password.toStdString());
        const auto child = OxStartTestChild(QStringLiteral("OxSqliteKnownKeysChild.DISABLED_Open"),
            { { ChildFileVariable, fileName }, { ChildPasswordVariable, password } });
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), exitCode) << child->readAll().toStdString();
    }
}

} // namespace
