/*
 * Runs real command-line programs as file converters and checks the outcome reported for each way
 * a run can end. A table drives the same call with a different program, timeout and cancel answer
 * per row, and the size of the output file is checked after each run.
 */
#include "OxUProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Converters that write to standard output: how each run ends, and that a
// writer without end never puts more than the limit (and one byte) on disk.
TEST(OxUProcessConverterOutput, OutcomesAndTheOutputLimit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = folder.filePath("-input.txt");
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("converted text\n");
    }
    const QString output = folder.filePath("out.txt");
    struct TCase {
        const char* Name;
        QString Program;
        QStringList Options;
        int TimeoutMs;
        bool Cancel;
        TOxConverterOutcome Outcome;
    };
    // The long timeouts leave each run time to end for its own reason. Only the row with 300 ms is
    // meant to run out of time: tail -f does not end by itself, and in the last row the cancel
    // answer stops it instead.
    const TCase cases[] = {
        { "done", "/usr/bin/cat", {}, 60000, false, TOxConverterOutcome::Done },
        { "endless output", "/usr/bin/yes", {}, 60000, false, TOxConverterOutcome::OutputTooLarge },
        { "failure", "/usr/bin/false", {}, 60000, false, TOxConverterOutcome::Failed },
        { "no such program", "/no/such/converter", {}, 60000, false, TOxConverterOutcome::Missing },
        { "hangs", "/usr/bin/tail", { "-f" }, 300, false, TOxConverterOutcome::TimedOut },
        { "cancelled", "/usr/bin/tail", { "-f" }, 60000, true, TOxConverterOutcome::Cancelled },
    };
    constexpr qint64 limit = 1000000;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The rows share one output path, so a file left by an earlier row must not be measured or
        // read as the result of this one.
        QFile::remove(output);
        const TOxConverterOutcome outcome = RunFileConverter(input, output, test.Program, test.Options,
            TOxProcessPriority::Normal, test.TimeoutMs, limit, [&] { return test.Cancel; });
        EXPECT_EQ(int(outcome), int(test.Outcome));
        // QFileInfo gives size 0 for a file that does not exist, so the check also holds for rows
        // that leave no output.
        EXPECT_LE(QFileInfo(output).size(), limit + 1);
        if (outcome == TOxConverterOutcome::Done) {
            QFile file(output);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("converted text\n"));
        }
    }
    // A missing input has the same outcome as a missing program, even though cat itself exists.
    EXPECT_EQ(int(RunFileConverter(
                  folder.filePath("missing"), output, "/usr/bin/cat", {}, TOxProcessPriority::Normal, 60000, limit)),
        int(TOxConverterOutcome::Missing));
}

} // namespace
