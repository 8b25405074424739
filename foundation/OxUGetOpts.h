#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TOxStringList;

enum TOxOptArgKind : quint8 { oakNone = 0, oakRequired = 1, oakOptional = 2 };

// One entry of an option table: the name without prefix character and
// whether the option takes a value.
struct TOxOptSpecifier {
    QString Name;
    TOxOptArgKind ArgKind = oakNone;
};

using TOxOptSpecifiers = QList<TOxOptSpecifier>;

// Results of TOxGetOpts::MatchOption and CompareOptionName.
enum TOxOptMatch { omNoMatch = 0, omExact = 1, omPrefix = 2, omAmbiguous = 3 };

// Sorts command-line arguments into recognised options and plain arguments.
// Options begin with a prefix character and may be abbreviated to any unique
// prefix of their name; a value follows a separator ("-url=x") or comes as
// the next argument ("-url x"). Recognised options are added to the options
// list as their table name, or as name=value; plain arguments are added
// unchanged to the plain list.
//
// "/" is also the path delimiter here, so a word beginning with "/" counts as
// an option only when it names an option and is not an existing path:
// "/min" and "/url=x" are options, "/home/u/a.xpk" is a plain argument.
class TOxGetOpts {
public:
    // Shows a parse error to the user. The UI installs a message box; without
    // it errors go to the standard error output.
    using TOxErrorMessageHook = std::function<void(const QString& message)>;
    static void SetErrorMessageHook(TOxErrorMessageHook hook);

    TOxGetOpts();

    bool ShowErrors = true;
    QString UnknownOptionMsg = QStringLiteral("Unknown option specified (%s)");
    QString MissingArgumentMsg = QStringLiteral("Missing argument for option (%s)");
    QString NoArgumentAllowedMsg = QStringLiteral("Option (%s) does not allow an argument");
    QString AmbiguousOptionMsg = QStringLiteral("Option (%s) is ambiguous");
    // Each character introduces an option or a value.
    QString OptionPrefixes = QStringLiteral("-/");
    QString ValueSeparators = QStringLiteral(":=");
    bool CaseSensitive = true;

    // Parses the process's arguments (without the program name). Either list
    // may be null; neither is cleared first. False at the first error, which
    // is shown when ShowErrors is set and kept as LastError.
    bool Parse(const TOxOptSpecifiers& options, TOxStringList* plainArgs, TOxStringList* optionList);
    // The same over the given arguments (without the program name).
    bool Parse(const QStringList& arguments, const TOxOptSpecifiers& options, TOxStringList* plainArgs,
        TOxStringList* optionList);

    TOxOptMatch MatchOption(const QString& name, const TOxOptSpecifiers& options, int& index) const;
    TOxOptMatch CompareOptionName(const QString& typed, const QString& optionName) const;

    const QString& LastError() const { return FLastError; }

    // The process's arguments without the program name.
    static QStringList ProcessArguments();

protected:
    // Handles the argument at index and moves index past all it consumed.
    virtual bool ParseParam(const QStringList& arguments, int& index, const TOxOptSpecifiers& options,
        TOxStringList* plainArgs, TOxStringList* optionList);

private:
    bool IsOptionWord(const QString& argument, const TOxOptSpecifiers& options) const;
    int SeparatorIndex(const QString& argument) const;
    bool Fail(const QString& format, const QString& name);

    QString FLastError;
};

// Actions and flags of the main program's parameter record.
constexpr quint8 paNone = 0;
constexpr quint8 paShowHelp = 1;
constexpr quint8 paOpenUrl = 2;
constexpr quint8 paOpenNewsUrl = 3;
constexpr quint8 paOpenNewsItem = 4;
constexpr quint8 paImportBundlet = 5;
constexpr quint32 pfNewTab = 1;
constexpr quint32 pfMinimized = 4;

// What the main program was asked to do at start: the action, its URL, file
// or value, and flags. The shell hands it to a running instance as it is, so
// file paths in it are absolute.
struct TOxParamStruc {
    quint8 Action = paNone;
    QString Param;
    quint32 Flags = 0;
};

// The main program's option table: "?", "help", "url", "newtab",
// "minimized", "bundlet", "newsurl", "nws".
const TOxOptSpecifiers& MainProgramOptions();

// Fills the record from the process's command line. False when the options
// could not be parsed (the record is then empty and the error was shown);
// the shell then shows its parameter help.
bool ParseCommandLine(TOxParamStruc& params);
// The same over the given arguments (without the program name).
bool ParseCommandLine(const QStringList& arguments, TOxParamStruc& params);

// True when the text begins (ignoring ASCII case) with a known scheme or
// "www." / "ftp.", or holds a "." and names no existing file.
bool IsUrlLike(const QString& text);
