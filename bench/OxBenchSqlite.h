#pragma once

// What every benchmark's floor shares with the program: a connection opened
// with the sessions' own settings (printed once, so a figure says what it
// ran with), and a clock that gives processor time beside wall time, since
// on a loaded machine wall time alone favours whichever side waits less.
#include "OxSqlite.h"
#include "OxUDBTools.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/resource.h>

// Gives a floor's open connection the sessions' settings.
inline void OxUseSessionSettings(TOxSqliteDatabase& database)
{
    OxApplySessionSettings(database);
    static bool printed = false;
    if (!printed) {
        printed = true;
        std::printf("floor connection: %s\n", qPrintable(OxSessionSettingsText(database)));
    }
}

// Opens a floor's connection on the file as a session opens the repository's.
inline std::unique_ptr<TOxSqliteDatabase> OxOpenFloorDatabase(
    const QString& fileName, TOxSqliteOpenFlags flags = sofReadWrite | sofOneThreadAtATime)
{
    auto database = std::make_unique<TOxSqliteDatabase>(fileName, flags);
    OxUseSessionSettings(*database);
    return database;
}

// The settings of a connection the program opened, printed beside the floor's.
inline void OxPrintProgramSettings(TOxSqliteDatabase& database)
{
    std::printf("program connection: %s\n", qPrintable(OxSessionSettingsText(database)));
}

// Processor time of the whole process (every thread, user and system) in
// ms: getrusage's sum, read from the clock that keeps it to the nanosecond,
// since a floor may take less than the tick getrusage rounds to.
inline double OxProcessorMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The process's processor time split into user and system, and its page
// faults: where processor time goes beyond the instructions (faulting memory
// in, giving it back) shows in the system part and the minor faults.
struct TOxBenchUsage {
    double UserMs = 0;
    double SystemMs = 0;
    qint64 MinorFaults = 0;
    qint64 MajorFaults = 0;

    static TOxBenchUsage Now()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
        return { ms(usage.ru_utime), ms(usage.ru_stime), qint64(usage.ru_minflt), qint64(usage.ru_majflt) };
    }
    TOxBenchUsage operator-(const TOxBenchUsage& start) const
    {
        return { UserMs - start.UserMs, SystemMs - start.SystemMs, MinorFaults - start.MinorFaults,
            MajorFaults - start.MajorFaults };
    }
    // "user 1.0 ms, system 2.0 ms, 3 minor faults", as every side prints it.
    QString Text() const
    {
        return QStringLiteral("user %1 ms, system %2 ms, %3 minor faults")
            .arg(UserMs, 0, 'f', 1)
            .arg(SystemMs, 0, 'f', 1)
            .arg(MinorFaults);
    }
};

// Wall and processor time since the start.
class TOxBenchClock {
public:
    TOxBenchClock() { Restart(); }
    void Restart()
    {
        FWall.start();
        FProcessor = OxProcessorMs();
        FUsage = TOxBenchUsage::Now();
    }
    double WallMs() const { return double(FWall.nsecsElapsed()) / 1e6; }
    double ProcessorMs() const { return OxProcessorMs() - FProcessor; }
    // User and system time (to getrusage's tick) and page faults since the start.
    TOxBenchUsage Usage() const { return TOxBenchUsage::Now() - FUsage; }

private:
    QElapsedTimer FWall;
    double FProcessor = 0;
    TOxBenchUsage FUsage;
};

// The rows of each table of the file, virtual tables and their shadows left
// out (their rows follow from the triggers).
inline QMap<QString, qint64> OxTableRows(const QString& file)
{
    QMap<QString, qint64> rows;
    TOxSqliteDatabase database(file, sofReadOnly);
    QStringList tables;
    QStringList virtualTables;
    {
        TOxSqliteStatement schema(database,
            QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        while (schema.Step()) {
            tables << schema.ColumnText(0);
            if (schema.ColumnText(1).startsWith(QStringLiteral("CREATE VIRTUAL"), Qt::CaseInsensitive))
                virtualTables << schema.ColumnText(0);
        }
    }
    for (const QString& table : std::as_const(tables)) {
        bool own = !virtualTables.contains(table);
        for (const QString& shadowed : std::as_const(virtualTables))
            own = own && !table.startsWith(shadowed + QLatin1Char('_'));
        if (!own)
            continue;
        TOxSqliteStatement count(database, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        if (count.Step())
            rows[table] = count.ColumnInt64(0);
    }
    return rows;
}

// What a phase did to the tables' rows: "Table +n -m" for each table whose
// count moved, given the counts before and after.
inline QString OxRowChanges(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after)
{
    QStringList changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 moved = it.value() - before.value(it.key());
        if (moved != 0)
            changes << QStringLiteral("%1 %2%3").arg(it.key(), moved > 0 ? QStringLiteral("+") : QString()).arg(moved);
    }
    return changes.isEmpty() ? QStringLiteral("none") : changes.join(QStringLiteral(", "));
}
