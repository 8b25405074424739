#pragma once

#include "OxUCvExtension.h"

// Recurrence types (bits 0-3 of the packed word).
constexpr quint8 OxRecurrenceNone = 0;
constexpr quint8 OxRecurrenceDaily = 1;
constexpr quint8 OxRecurrenceWeekly = 2;
constexpr quint8 OxRecurrenceMonthly = 3;
constexpr quint8 OxRecurrenceYearly = 4;

// Subtypes of monthly and yearly patterns; a daily pattern of any subtype
// other than 0 recurs every weekday.
constexpr quint8 OxRecurrenceSubtypeEveryNDays = 0;
constexpr quint8 OxRecurrenceSubtypeDayOfMonth = 2;
constexpr quint8 OxRecurrenceSubtypeNthWeekday = 3;

// Day-of-week codes of the nth-weekday subtype besides 1 Monday .. 7 Sunday.
constexpr quint8 OxRecurrenceAnyWeekday = 8;
constexpr quint8 OxRecurrenceAnyWeekendDay = 9;
// Week-of-month codes 0..3 are first..fourth; 4 and above mean the last.
constexpr quint8 OxRecurrenceLastWeek = 4;

constexpr quint8 OxRecurrenceFinishNever = 0;
constexpr quint8 OxRecurrenceFinishAfter = 1;
constexpr quint8 OxRecurrenceFinishBy = 2;

// A repeating schedule (extension type 4). The whole pattern is one packed
// word; the fields of the pattern share its upper bits, so each setter
// changes exactly its own bits and may overwrite another field's. Reached
// from an IOxCvExtension with dynamic_cast, like the other kinds' interfaces.
class IOxCvRecurrenceExtn {
public:
    virtual ~IOxCvRecurrenceExtn() = default;

    // Local date-times; 0 not set.
    virtual TOxDateTime GetStartDate() = 0;
    virtual void SetStartDate(TOxDateTime value) = 0;
    virtual TOxDateTime GetFinishDate() = 0;
    virtual void SetFinishDate(TOxDateTime value) = 0;
    // Occurrences remaining under "finish after".
    virtual qint32 GetNumOccurrences() = 0;
    virtual void SetNumOccurrences(qint32 value) = 0;
    virtual quint8 GetRecurrenceType() = 0;
    virtual void SetRecurrenceType(quint8 value) = 0;
    virtual quint8 GetRecurrenceSubtype() = 0;
    virtual void SetRecurrenceSubtype(quint8 value) = 0;
    virtual quint8 GetInterval() = 0;
    virtual void SetInterval(quint8 value) = 0;
    // A set of ISO weekdays: bit d for day d (1 Monday .. 7 Sunday).
    virtual quint8 GetDaysOfWeek() = 0;
    virtual void SetDaysOfWeek(quint8 value) = 0;
    virtual quint8 GetDayOfMonth() = 0;
    virtual void SetDayOfMonth(quint8 value) = 0;
    virtual quint8 GetWeekOfMonth() = 0;
    virtual void SetWeekOfMonth(quint8 value) = 0;
    virtual quint8 GetMonth() = 0;
    virtual void SetMonth(quint8 value) = 0;
    virtual quint8 GetDayOfWeek() = 0;
    virtual void SetDayOfWeek(quint8 value) = 0;
    virtual quint8 GetFinishType() = 0;
    virtual void SetFinishType(quint8 value) = 0;
    // No repeat, no occurrence left, or today's local date has reached the
    // finish-by date.
    virtual bool IsFinished() = 0;
    virtual quint32 GetRecurrenceInfo() = 0;
    // Counts one occurrence off under "finish after"; answers whether the
    // recurrence goes on.
    virtual bool ConsumeOccurrence() = 0;
    // The next occurrence after the later of fromDate and the start date;
    // false (next untouched) when the recurrence is finished, the type has no
    // rule, or the occurrence would lie after the finish-by date.
    virtual bool GetNextOccurrence(TOxDateTime fromDate, TOxDateTime& next) = 0;
};

class TOxCvRecurrenceExtn : public TOxCvExtension, public IOxCvRecurrenceExtn {
public:
    static constexpr quint8 ExtnTypeCode = OxExtnTypeRecurrence;

    TOxCvRecurrenceExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetExtnType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading recurrence extension from repository. Not
    // Found. ExtnId=\"<id>\"" when the row is missing.
    void Load(bool force) override;
    // Does not set the own loaded flag: callers restoring an extension set it first.
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Raises code 5 "Error copying from extension. Source is not a recurrence
    // extension." for another kind.
    void CopyFields(IOxCvExtension& source, const QString& newId) override;
    QString GetXMLTagName() const override;
    bool WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl) override;
    // A missing "RecurrenceExtn" element or an unreadable date is reported
    // (kind 3) and answers false.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;

    TOxDateTime GetStartDate() override;
    void SetStartDate(TOxDateTime value) override;
    TOxDateTime GetFinishDate() override;
    void SetFinishDate(TOxDateTime value) override;
    qint32 GetNumOccurrences() override;
    void SetNumOccurrences(qint32 value) override;
    quint8 GetRecurrenceType() override;
    void SetRecurrenceType(quint8 value) override;
    quint8 GetRecurrenceSubtype() override;
    void SetRecurrenceSubtype(quint8 value) override;
    quint8 GetInterval() override;
    void SetInterval(quint8 value) override;
    quint8 GetDaysOfWeek() override;
    void SetDaysOfWeek(quint8 value) override;
    quint8 GetDayOfMonth() override;
    void SetDayOfMonth(quint8 value) override;
    quint8 GetWeekOfMonth() override;
    void SetWeekOfMonth(quint8 value) override;
    quint8 GetMonth() override;
    void SetMonth(quint8 value) override;
    quint8 GetDayOfWeek() override;
    void SetDayOfWeek(quint8 value) override;
    quint8 GetFinishType() override;
    void SetFinishType(quint8 value) override;
    bool IsFinished() override;
    quint32 GetRecurrenceInfo() override;
    bool ConsumeOccurrence() override;
    bool GetNextOccurrence(TOxDateTime fromDate, TOxDateTime& next) override;

    // The date (midnight) of the nth weekday, weekday or weekend day of the
    // month that the pattern names. Raises Exception
    // "TOxExtnRecurrence.CalcDateFromDayInMonth: unexpected recurrence
    // subtype (<n>)" unless the subtype is 3.
    TOxDateTime CalcDateFromDayInMonth(int year, int month);

private:
    void LoadRecurrenceIfNeeded();
    void RecurrenceChanged();
    quint32 GetBits(int shift, int width);
    void SetBits(int shift, int width, quint32 value, quint32 extraClearMask = 0);
    template <class T> void SetRecurrenceValue(T& field, const T& value);

    quint32 FRecurrenceInfo = 0;
    TOxDateTime FStartDate;
    TOxDateTime FFinishDate;
    qint32 FNumOccurrences = 0;
    bool FRecurrenceLoaded = false;
    bool FRecurrenceModified = false;
};

// Registers the recurrence extension for extension type 4.
void RegisterCvRecurrenceExtnClass();
