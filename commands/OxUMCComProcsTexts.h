#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class IOxCvExtension;
class IOxCvItem;

// Display texts of item kinds, task states and values, and the conversion of
// custom-attribute values between their typed form, their stored text (one
// fixed form in every locale) and the text shown in the user's locale.

// Raises Exception "GetItemTypeAsText: Unexpected item type N" for codes above 16.
QString GetItemTypeAsText(quint8 itemType);
// Empty for codes the routines do not know.
QString GetTaskStatusText(quint8 status);
QString GetTaskPriorityText(quint8 priority);
QString GetImportanceText(quint8 importance);
QString GetCAttribValueTypeText(quint8 valueType);
QString GetMailClientName(int kind);

// The kind of value a grid column shows for a value type.
enum TOxGridValueType : quint8 { gvtString, gvtBoolean, gvtInteger, gvtDateTime, gvtFloat, gvtCurrency };
TOxGridValueType GetCAttribGridValueType(quint8 valueType);

// Stored text: "1"/"0"; decimal integers; the text; "yyyy-mm-dd hh:nn:ss",
// "yyyy-mm-dd", "hh:nn:ss"; numbers with "." and 15 significant digits,
// money with exactly 2 decimals. Unknown types give an empty text.
QString CAttribValueToString(quint8 valueType, const QVariant& value);
// Booleans are true unless the text is exactly "0"; a date-time must be
// "yyyy-mm-dd hh:nn:ss" after trimming (Exception "String (...) is not a
// valid ISO date time string"); dates, times and numbers that do not parse
// raise EConvertError. Date values are TOxDateTime.
QVariant CAttribValueFromString(quint8 valueType, const QString& text);
// The stored text (CAttribValueToString) shown in the locale, the user's by
// default; items/ has its own display routine for the XML text form.
QString CAttribValueStringToDisplayText(quint8 valueType, const QString& stored, const QLocale& locale = QLocale());
// Each comma-separated stored value as shown; empty results are left out.
void CAttribValueListToDisplay(
    quint8 valueType, const QString& commaText, QStringList& list, const QLocale& locale = QLocale());

// The item's first recurrence extension, null when it has none.
std::shared_ptr<IOxCvExtension> GetRecurrenceExtn(const std::shared_ptr<IOxCvItem>& item);
// One line in words ("Due on the Last Friday of each month effective from D
// until D"); empty when the extension has no pattern.
QString GetRecurrenceDescription(const std::shared_ptr<IOxCvExtension>& extension, const QLocale& locale = QLocale());

// A duration in days as a count of the largest unit that gives at least 3.
void FormatDurationUnit(double days, qint64& count, QString& unitText);

// How many records pass between two progress updates; never below 1, so
// callers may step and divide by it.
int GetProgressUpdateStep(int done, int total);
