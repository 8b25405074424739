/*
 * Checks that a database opened with a password keeps its text out of the main file and the
 * write-ahead log, turns away other passwords without changing a byte, and reports a damaged page
 * instead of returning its rows. Each test calls Fill for the encrypted Repository.db, then looks
 * at raw bytes, at SQL results or at both. Resetting the pointer from Fill closes the connection,
 * which has to happen before a test compares or edits the file, since until then rows may exist
 * only in the log.
 */
#include "OxSqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

const QString Caption = QStringLiteral("Quarterly plan for the Lindqvist harbour survey");
const QString Password = QStringLiteral("correct horse");

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SQLITE_OK means the action ran to its end; exceptions of other types pass through and fail the
// test.
int ErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxSqliteError& error) {
        return error.ErrorCode();
    }
    return SQLITE_OK;
}

class OxSqliteEncryption : public ::testing::Test {
protected:
    QString FileName() const { return QDir(dir.path()).filePath(QStringLiteral("Repository.db")); }

    // A table with a text index kept by a trigger, as the repository has,
    // holding the caption; the connection stays open so the rows are still
    // in the write-ahead log.
    std::unique_ptr<TOxSqliteDatabase> Fill(const QString& password)
    {
        auto db = std::make_unique<TOxSqliteDatabase>(FileName(), sofReadWrite | sofCreate | sofWal, password);
        // With content='Items' the index keeps no copy of the captions, so the trigger has to feed
        // it on every insert.
        db->Exec(QStringLiteral(
            "CREATE TABLE Items (Id INTEGER PRIMARY KEY, Caption TEXT);"
            "CREATE VIRTUAL TABLE ItemsTextIndex USING fts5(Caption, content='Items', content_rowid='Id');"
            "CREATE TRIGGER ItemsAdd AFTER INSERT ON Items BEGIN "
            "INSERT INTO ItemsTextIndex(rowid, Caption) VALUES (new.Id, new.Caption); END;"));
        // Each insert commits on its own, outside a transaction. Captions end in their number, as
        // in "... survey 7", so they all still start with Caption.
        for (int i = 0; i < 200; ++i) {
            TOxSqliteStatement insert(*db, QStringLiteral("INSERT INTO Items (Caption) VALUES (?1)"));
            insert.BindText(1, QStringLiteral("%1 %2").arg(Caption).arg(i));
            insert.Step();
        }
        return db;
    }

    QTemporaryDir dir;
};

TEST_F(OxSqliteEncryption, CaptionIsNowhereInTheFileOrItsLog)
{
    const QByteArray needle = QStringLiteral("Lindqvist").toUtf8();
    {
        // The same rows unencrypted show that the search would find them.
        QTemporaryDir plainDir;
        TOxSqliteDatabase plain(QDir(plainDir.path()).filePath(QStringLiteral("p.db")), sofReadWrite | sofCreate | sofWal);
        plain.Exec(QStringLiteral("CREATE TABLE Items (Caption TEXT)"));
        TOxSqliteStatement insert(plain, QStringLiteral("INSERT INTO Items VALUES (?1)"));
        insert.BindText(1, Caption);
        insert.Step();
        // The connection must still be open here, because closing the last one removes the log.
        ASSERT_TRUE(FileBytes(plain.FileName() + QStringLiteral("-wal")).contains(needle));
    }

    auto db = Fill(Password);
    const QByteArray log = FileBytes(FileName() + QStringLiteral("-wal"));
    // An unreadable log comes back empty and would pass the search below; the size rules that out.
    ASSERT_GT(log.size(), 4096);
    EXPECT_FALSE(log.contains(needle));
    EXPECT_FALSE(FileBytes(FileName()).contains(needle));
    // Moves the logged pages into the main file, so the next search covers the rows there too.
    db->Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    EXPECT_FALSE(FileBytes(FileName()).contains(needle));
    EXPECT_TRUE(OxSqliteFileIsEncrypted(FileName()));

    // And the text index still finds it through the key.
    TOxSqliteStatement match(*db, QStringLiteral("SELECT count(*) FROM ItemsTextIndex WHERE ItemsTextIndex MATCH ?1"));
    // Lower case matches "Lindqvist" because the default FTS5 tokenizer folds case.
    match.BindText(1, QStringLiteral("lindqvist"));
    ASSERT_TRUE(match.Step());
    EXPECT_EQ(match.ColumnInt(0), 200);
}

TEST_F(OxSqliteEncryption, WrongOrMissingPasswordIsRefusedAndTheFileStaysAsItWas)
{
    Fill(Password).reset();
    const QByteArray before = FileBytes(FileName());
    ASSERT_FALSE(before.isEmpty());

    // The near misses drop the last letter or change the case of the first.
    const struct {
        const char* Name;
        QString Password;
        TOxSqliteOpenFlags Flags;
    } cases[] = {
        { "wrong password with WAL", QStringLiteral("correct hors"), sofReadWrite | sofCreate | sofWal },
        { "wrong password", QStringLiteral("Correct horse"), sofReadWrite },
        { "read-only", QStringLiteral("x"), sofReadOnly },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorCodeOf([&] { TOxSqliteDatabase db(FileName(), c.Flags, c.Password); }), SQLITE_NOTADB);
        EXPECT_EQ(FileBytes(FileName()), before);
    }
    // Without a key the first statement fails; nothing is written either.
    EXPECT_EQ(ErrorCodeOf([&] {
        TOxSqliteDatabase db(FileName(), sofReadWrite | sofWal);
    }),
        SQLITE_NOTADB);
    EXPECT_EQ(FileBytes(FileName()), before);

    // The right password still reads all 200 rows after the refusals.
    TOxSqliteDatabase db(FileName(), sofReadWrite | sofWal, Password);
    TOxSqliteStatement count(db, QStringLiteral("SELECT count(*) FROM Items"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.ColumnInt(0), 200);
}

TEST_F(OxSqliteEncryption, FlippedByteIsDamageNotData)
{
    int pageSize = 0;
    {
        auto db = Fill(Password);
        TOxSqliteStatement size(*db, QStringLiteral("PRAGMA page_size"));
        ASSERT_TRUE(size.Step());
        pageSize = size.ColumnInt(0);
    }
    QByteArray bytes = FileBytes(FileName());
    // Page 2 starts at offset pageSize, so with 4096-byte pages the changed byte is at 4296, well
    // within the file.
    ASSERT_GT(bytes.size(), 4 * pageSize);
    // Inside page 2, the first page of Items.
    bytes[pageSize + 200] = char(bytes[pageSize + 200] ^ 0x01);
    {
        QFile file(FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    TOxSqliteDatabase db(FileName(), sofReadWrite, Password);
    // A failed ASSERT leaves only the lambda; the code then stays SQLITE_OK and the check after it
    // fails as well.
    const int code = ErrorCodeOf([&] {
        TOxSqliteStatement all(db, QStringLiteral("SELECT Caption FROM Items"));
        while (all.Step())
            ASSERT_TRUE(all.ColumnText(0).startsWith(Caption));
    });
    EXPECT_TRUE(code == SQLITE_CORRUPT || code == SQLITE_NOTADB) << code;

    TOxSqliteStatement check(db, QStringLiteral("PRAGMA cipher_integrity_check"));
    EXPECT_TRUE(check.Step()) << "the page's authentication must fail";
}

TEST_F(OxSqliteEncryption, TellsEncryptedFilesFromPlainOnes)
{
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("missing.db"));
    const QString empty = QDir(dir.path()).filePath(QStringLiteral("empty.db"));
    const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain.db"));
    // Opening for writing creates the file with zero bytes, and the temporary closes it at once.
    QFile(empty).open(QIODevice::WriteOnly);
    TOxSqliteDatabase(plain).Exec(QStringLiteral("CREATE TABLE t (x)"));
    Fill(Password).reset();

    EXPECT_FALSE(OxSqliteFileIsEncrypted(missing));
    EXPECT_FALSE(OxSqliteFileIsEncrypted(empty));
    EXPECT_FALSE(OxSqliteFileIsEncrypted(plain));
    EXPECT_TRUE(OxSqliteFileIsEncrypted(FileName()));
}

} // namespace
