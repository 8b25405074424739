#pragma once

#include "OxObjectList.h"
#include "OxStringList.h"
#include "OxUExceptions.h"

#include <QString>

#include <atomic>
#include <memory>

class EOxLocalization : public Exception {
public:
    using Exception::Exception;
};

class EOxLangNotSupported : public EOxLocalization {
public:
    using EOxLocalization::EOxLocalization;
};

// One text of one language and subsystem.
class TOxTextMsgInfo {
public:
    TOxTextMsgInfo(int tId, const QString& textMsg)
        : TId(tId)
        , TextMsg(textMsg)
    {
    }

    int TId;
    QString TextMsg;
};

// The texts of one subsystem, each at the position of its text id; an id the
// table has no row for holds null.
class TOxTextMsgInfoList : public TOxObjectList<TOxTextMsgInfo> { };

// One text list per subsystem, at the subsystem's position.
class TOxSubsysList : public TOxObjectList<TOxTextMsgInfoList> { };

class TOxLangSet {
public:
    QString LangName;
    int LangCharset = 0;
    int LangKey = 0;
    TOxSubsysList SubsysList;
};

class TOxLangSetList : public TOxObjectList<TOxLangSet> { };

// The texts of every language, loaded from the localisation database in
// DBDirectory. Load and the choice of language belong to the start-up on the
// UI thread; once they are done, lookups may come from any thread.
class TOxLocalizationCtlr {
public:
    // LastError codes.
    enum {
        lceOK = 0,
        lceInvalidLanguage = 1,
        lceNoDBDirectory = 2,
        lceDBDirectoryMissing = 3,
        lceTablesMissing = 4,
        lceNoLanguage = 5,
        lceInvalidSubsysId = 6,
        lceInvalidTextMsgId = 7,
    };

    // The file in DBDirectory that holds the three tables.
    static const QString DatabaseFileName;
    // Text ids are 16-bit; rows with other ids cannot be asked for.
    static constexpr int MaxTextMsgId = 0xFFFF;

    TOxLocalizationCtlr();
    ~TOxLocalizationCtlr();
    TOxLocalizationCtlr(const TOxLocalizationCtlr&) = delete;
    TOxLocalizationCtlr& operator=(const TOxLocalizationCtlr&) = delete;

    // The tables as the localisation database holds them.
    static QString DatabaseSchema();

    QString GetDBDirectory() const { return FDBDirectory; }
    void SetDBDirectory(const QString& directory) { FDBDirectory = directory; }

    // Reads every language and text into memory. False with LastError 2, 3 or
    // 4 when the folder or the tables are missing; a database error raises.
    // Either way a failed Load keeps what was loaded before; a successful one
    // keeps the selected language when it is still there.
    bool Load();

    // The selected language's name, empty when none is selected.
    QString GetLanguage() const;
    // Selects by name, without regard to case; an unknown name leaves no
    // language selected and raises EOxLangNotSupported.
    void SetLanguage(const QString& name);

    // The text of a subsystem (by position) and text id of the selected
    // language. False with an empty text and LastError 5, 6 or 7 otherwise.
    bool GetText(int subsysIndex, int textId, QString& text);
    // As GetText, with one blank before and after a found text.
    bool GetPaddedText(int subsysIndex, int textId, QString& text);

    // Clears the list and adds every loaded language's name in table order.
    void GetLanguageNames(TOxStringList& list) const;
    // The subsystem names in SubsysId order.
    const TOxStringList& GetSubsystemNames() const { return *FSubsysNames; }

    int GetLastError() const { return FLastError.load(std::memory_order_relaxed); }
    static QString ErrorText(int code);

private:
    bool Fail(int code);

    QString FDBDirectory;
    // Held by pointer so that Load can put a complete new set in place at once.
    std::unique_ptr<TOxLangSetList> FLangSets;
    std::unique_ptr<TOxStringList> FSubsysNames;
    std::atomic<int> FLangIndex { -1 };
    std::atomic<int> FLastError { lceOK };
};

// The text of the program's texts (the subsystem of the application services)
// with this id. Any failure answers the default: id 0, no application
// services, no language, an unknown id, an empty text, an exception.
QString GetLocalizedTextEx(int id, const QString& defaultText);
QString GetLocalizedText(quint16 id, const QString& defaultText);
// The same with one blank before and after a found text; the default comes
// back unpadded.
QString GetLocalizedPaddedTextEx(int id, const QString& defaultText);
QString GetLocalizedPaddedText(quint16 id, const QString& defaultText);
