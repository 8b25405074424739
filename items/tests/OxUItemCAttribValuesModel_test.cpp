/*
 * Runs two conversions of attribute values against tables: text typed in a given locale into a
 * locale-free fixed form, and a stored value into the text a locale shows. The tests share no
 * state. Each row carries its own type, input and expected result, so a new case needs just a new
 * row.
 */
#include "OxUCvCAttributes.h"
#include "OxUItemCAttribValuesModel.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(CAttribInput, NumbersAreReadInTheUsersLocale)
{
    // Blank text is accepted and yields an empty Fixed, as refused text does, so Ok is what tells
    // the two apart. In de_DE the dot groups digits and the comma starts the decimals: money
    // 1.234,5 becomes 1234.5000, padded to four decimals.
    const struct {
        const char* Locale;
        quint8 ValueType;
        QString Text;
        bool Ok;
        QString Fixed;
    } cases[] = {
        // Negative and whole numbers are real numbers too.
        { "de_DE", cavtFloat, "-1,5", true, "-1.5" },
        { "de_DE", cavtFloat, "12", true, "12" },
        { "en_US", cavtFloat, "1.5e3", true, "1500" },
        { "en_US", cavtFloat, "1x5", false, {} },
        { "en_US", cavtFloat, "1,5", false, {} },
        { "en_US", cavtFloat, "  ", true, {} },
        { "de_DE", cavtMoney, "1.234,5", true, "1234.5000" },
        { "en_US", cavtInteger, "-2147483648", true, "-2147483648" },
        { "en_US", cavtInteger, "2147483648", false, {} },
        { "en_US", cavtDate, "2024-02-30", false, {} },
        { "en_US", cavtDate, "2024-02-29", true, "2024-02-29" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.Locale) + " " + test.Text.toStdString());
        QString fixed;
        QString message;
        EXPECT_EQ(
            OxCheckCAttribInput(test.ValueType, test.Text, QLocale(QString::fromLatin1(test.Locale)), fixed, message),
            test.Ok);
        EXPECT_EQ(fixed, test.Fixed);
        // A message must come with a refusal and only then.
        EXPECT_EQ(message.isEmpty(), test.Ok);
    }
    QString fixed;
    QString message;
    OxCheckCAttribInput(cavtInteger, QStringLiteral("99999999999"), QLocale::c(), fixed, message);
    EXPECT_EQ(message,
        QStringLiteral("Error: Value \"99999999999\" must be in the range -2147483648 to 2147483647 inclusive"));
    // Just the end is compared, which pins the repeated input but leaves the wording before it
    // free.
    OxCheckCAttribInput(cavtFloat, QStringLiteral("1x5"), QLocale::c(), fixed, message);
    EXPECT_TRUE(message.endsWith(QStringLiteral(" 1x5")));
}

TEST(CAttribDisplayText, StoredValuesAsADropDownShowsThem)
{
    // A fixed locale keeps the expected texts independent of the machine's settings. The date rows
    // ask the same QLocale for their text, since short formats can differ between Qt versions.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const struct {
        quint8 ValueType;
        const char* Stored;
        QString Shown;
    } cases[] = {
        { cavtBoolean, "True", "Yes (True)" },
        { cavtBoolean, "0", "No (False)" },
        { cavtInteger, "-42", "-42" },
        { cavtText, "a, b", "a, b" },
        { cavtFloat, "0.1", "0.1" },
        { cavtFloat, "1e20", "1E+20" },
        { cavtMoney, "1234567.891", "1,234,567.89" },
        { cavtDate, "2024-02-29", us.toString(QDate(2024, 2, 29), QLocale::ShortFormat) },
        { cavtDateTime, "2024-02-29 14:30:00",
            us.toString(QDateTime(QDate(2024, 2, 29), QTime(14, 30)), QLocale::ShortFormat) },
        // No value of its type: shown as stored.
        { cavtMoney, "lots", "lots" },
        { cavtInteger, "", "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.Stored));
        EXPECT_EQ(CAttribValueToDisplayText(test.ValueType, QString::fromLatin1(test.Stored), us), test.Shown);
    }
}
